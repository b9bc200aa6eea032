#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kavo::net {

/// "No connection" wherever a connection id is expected.
inline constexpr std::uint32_t kNoConnection = 0xFFFFFFFFu;

/// One whole message a peer passed to Send, with the connection it came from.
struct ReceivedPacket {
    std::uint32_t connectionId = kNoConnection;
    std::vector<std::uint8_t> data;
};

/// The network manager's byte transport. Connection ids count from 1; the
/// transport advances only inside these calls, on the main thread.
class ITransport {
public:
    virtual ~ITransport() = default;
    /// Serve on every local IPv4 address at `port`.
    [[nodiscard]] virtual bool Listen(std::uint16_t port) = 0;
    /// Start connecting to a server; the server is then connection 1.
    [[nodiscard]] virtual bool Connect(std::string_view host, std::uint16_t port) = 0;
    /// Close every peer and the socket.
    virtual void Disconnect() = 0;
    /// Close one peer; its id then comes out of PopDisconnection.
    virtual void ClosePeer(std::uint32_t connection) = 0;
    /// Queue one message (reliable: delivered once, in order) and send what is due.
    virtual bool Send(std::uint32_t connection, const std::uint8_t* data, std::size_t length, bool reliable) = 0;
    /// Every message delivered by the datagrams waiting now.
    [[nodiscard]] virtual std::vector<ReceivedPacket> Poll() = 0;
    /// Poll into `out` (replacing its contents). A transport may reuse the
    /// buffers of the messages `out` held, so a caller that keeps one list
    /// receives without allocating.
    virtual void PollInto(std::vector<ReceivedPacket>& out) { out = Poll(); }
    /// The newest peer not yet taken, or kNoConnection (server).
    [[nodiscard]] virtual std::uint32_t PopNewConnection() = 0;
    /// The newest closed peer not yet taken, or kNoConnection.
    [[nodiscard]] virtual std::uint32_t PopDisconnection() = 0;
    /// Advances the transport's clock by `dt` seconds and sends what is due.
    virtual void Update(double dt) = 0;
    /// A short name for status output.
    [[nodiscard]] virtual std::string_view GetName() const = 0;
    /// Between these two calls (which nest) the transport may hold the
    /// datagrams that sends produce and hand them to the system together when
    /// the outermost batch ends, with fewer system calls. By default nothing
    /// is held.
    virtual void BeginSendBatch() {}
    virtual void EndSendBatch() {}
    /// Server: the peer joined (its Connect was accepted). Until then a
    /// transport may keep it in a small pool of its own, with a short
    /// time-out, apart from the peers that joined.
    virtual void MarkJoined(std::uint32_t connection) { (void)connection; }
    /// True once a client has refused its server for good (it presented
    /// another key than the pinned one), until the next Connect: trying
    /// again reaches the same server, so nothing is gained by it.
    [[nodiscard]] virtual bool HasRefusedServer() const { return false; }
};

}  // namespace kavo::net
