#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/net/security/address_cookie.h"
#include "engine/net/security/handshake.h"
#include "engine/core/log_throttle.h"
#include "engine/net/peer_stats.h"
#include "engine/net/messages/reliable_channel.h"
#include "engine/net/security/secure_session.h"
#include "engine/net/security/server_identity.h"
#include "engine/net/transport/simulated_conditions.h"
#include "engine/net/transport/transport.h"
#include "engine/net/transport/udp_socket.h"

namespace kavo::net {

/// One peer of a transport: its address and its encrypted session.
struct UdpPeer {
    std::uint32_t address = 0;  // IPv4, network byte order
    std::uint16_t port = 0;     // host byte order
    std::uint32_t connectionId = kNoConnection;
    SecureSession session;
    /// Server side: the key-exchange message that made the session, and when
    /// (transport clock); a repeat of it is ignored.
    std::array<std::uint8_t, kHandshakeMessageBytes> handshake{};
    double handshakeTime = 0.0;
    /// The peer's channel once looked up (UdpTransport::ChannelOf); a
    /// channel is erased only with its peer, so the pointer never dangles.
    ReliableChannel* channel = nullptr;
    /// Server: the manager let the peer join (MarkJoined); until then it sits
    /// in the half-open pool.
    bool joined = false;
    /// When a datagram of the session last opened from it (transport clock);
    /// a peer silent for longer than kSilentPeerSeconds gets only probes.
    double lastHeard = 0.0;
    double nextProbe = 0.0;      // when the next probe to a silent peer may leave
    double probeInterval = 0.0;  // the wait after that one; doubles to kMaxProbeInterval
    /// Datagram bytes sent to it and received from it under its session.
    std::uint64_t bytesSent = 0;
    std::uint64_t bytesReceived = 0;
};

/// The encrypted UDP transport. Every datagram starts with "KAVO", version 2
/// and a kind: 1 hello (client, 70 bytes), 2 reply (server: its public key
/// and an address cookie, 54 bytes), 3 handshake (client: the cookie and the
/// 48-byte key-exchange message, 70 bytes), 4 data (a 64-bit message id and
/// one sealed reliable-channel packet, at most 1400 bytes). A server keeps no
/// state for a stranger until its handshake checks out. A client takes one
/// reply per attempt and ignores any later one. A client may pin the
/// server's public key and then refuses any other (the attempt ends once
/// replies presented only other keys for kPinnedKeyGraceSeconds). Main
/// thread only.
class UdpTransport final : public ITransport {
public:
    static constexpr std::size_t kMaxDatagram = 1400;
    static constexpr std::size_t kHeaderBytes = 6;
    static constexpr std::size_t kHelloBytes = 70;
    static constexpr std::size_t kReplyBytes = 54;
    static constexpr std::size_t kHandshakeBytes = 70;
    static constexpr std::size_t kChannelPacketBytes = 1350;
    static constexpr double kHelloInterval = 0.25;   // seconds
    static constexpr std::size_t kMaxFlushPackets = 256;
    /// Datagrams one Poll reads at most; the rest wait for the next Poll, so a
    /// flood cannot keep the main loop inside one call.
    static constexpr std::size_t kMaxPollDatagrams = 8192;
    /// Datagrams taken from the socket at a time (read per system call when
    /// the socket does not receive ahead).
    static constexpr std::size_t kReceiveBatch = UdpSocket::kMaxHeld;
    /// A handshake that would replace a peer's session is refused until the
    /// session is this old (seconds), so one address cannot churn sessions.
    static constexpr double kRehandshakeSeconds = 2.0;
    /// Handshakes remembered (for as long as their cookie could still pass)
    /// so that none is accepted twice; beyond this many new ones are refused
    /// until the oldest expire.
    static constexpr std::size_t kMaxRecentHandshakes = 16384;
    /// Of those, at most this many from one address, and from one /24
    /// subnet: one host (or one network) cannot take the table.
    static constexpr std::size_t kMaxRecentHandshakesPerAddress = 64;
    static constexpr std::size_t kMaxRecentHandshakesPerSubnet = 256;
    /// Server: peers whose handshake was accepted but who have not joined
    /// (MarkJoined) wait in a pool of their own, never in the joined peers'
    /// places (SetMaxPeers): at most kMaxHalfOpenPeers, kMaxHalfOpenPerAddress
    /// from one address and kMaxHalfOpenPerSubnet from one /24, each for at
    /// most kHalfOpenSeconds. A full pool refuses the newest handshake.
    static constexpr std::size_t kMaxHalfOpenPeers = 64;
    static constexpr std::size_t kMaxHalfOpenPerAddress = 4;
    static constexpr std::size_t kMaxHalfOpenPerSubnet = 16;
    static constexpr double kHalfOpenSeconds = 3.0;
    /// The receive buffer asked of the system for the socket: a tick's worth
    /// of a flood (tens of thousands of datagrams a second) must fit, or the
    /// system drops players' datagrams with the junk.
    static constexpr std::size_t kReceiveBufferBytes = 4u << 20;
    /// Datagrams of one source address one server Poll handles; the rest of
    /// its datagrams in that Poll are read and dropped unread, so one source
    /// cannot spend the frame's work on its own. (A client hears one server,
    /// whose bursts it takes whole.)
    static constexpr std::size_t kMaxPollDatagramsPerSource = 512;
    /// A peer not heard from for this long (seconds; a live peer answers
    /// the manager's once-a-second ping) is silent: it is sent one packet
    /// at a time, kFirstProbeInterval apart, the wait doubling up to
    /// kMaxProbeInterval, and no unreliable messages, until it is heard again.
    static constexpr double kSilentPeerSeconds = 2.0;
    /// A pinned client refuses its server once replies presented another
    /// key for this long (seconds) and none presented the pinned one:
    /// replies are not authenticated, so one forged reply racing the real
    /// server's cannot end the attempt.
    static constexpr double kPinnedKeyGraceSeconds = 1.0;
    static constexpr double kFirstProbeInterval = 0.5;
    static constexpr double kMaxProbeInterval = 4.0;

    enum class Kind : std::uint8_t { Hello = 1, Reply = 2, Handshake = 3, Data = 4 };

    UdpTransport();
    ~UdpTransport() override;
    UdpTransport(const UdpTransport&) = delete;
    UdpTransport& operator=(const UdpTransport&) = delete;

    [[nodiscard]] bool Listen(std::uint16_t port) override;
    [[nodiscard]] bool Connect(std::string_view host, std::uint16_t port) override;
    void Disconnect() override;
    void ClosePeer(std::uint32_t connection) override;
    bool Send(std::uint32_t connection, const std::uint8_t* data, std::size_t length, bool reliable) override;
    [[nodiscard]] std::vector<ReceivedPacket> Poll() override;
    /// Poll into `out`; the buffers of the messages `out` held are kept (a
    /// bounded number) and filled with the next messages, so a caller that
    /// keeps its list receives without allocating.
    void PollInto(std::vector<ReceivedPacket>& out) override;
    [[nodiscard]] std::uint32_t PopNewConnection() override;
    [[nodiscard]] std::uint32_t PopDisconnection() override;
    void Update(double dt) override;
    [[nodiscard]] std::string_view GetName() const override { return "udp"; }
    /// A client whose server presented another key than the pinned one.
    [[nodiscard]] bool HasRefusedServer() const override { return !m_server && m_keyMismatchReported; }

    /// Between these two calls the datagrams that Send and the other calls
    /// produce are collected and leave together at the end, with as few
    /// system calls as possible; Send then reports a datagram as handed on
    /// once it is sealed and queued. Calls nest; Update, Poll and each Send
    /// batch their own datagrams anyway. At most kMaxHeldDatagrams wait: a
    /// batch that makes more hands them on early, so a batch never holds
    /// more than that much memory.
    void BeginSendBatch() override { ++m_batchDepth; }
    void EndSendBatch() override;
    static constexpr std::size_t kMaxHeldDatagrams = 256;

    /// Poll's handling of one received datagram from an address and port;
    /// delivered messages are appended to `out`. Tests and fuzzers feed
    /// datagrams through it without a socket.
    void HandleDatagram(std::uint32_t address, std::uint16_t port, const std::uint8_t* data, std::size_t size,
                        std::vector<ReceivedPacket>& out);

    /// The server's identity (before Listen).
    void SetServerIdentity(const ServerIdentity& identity) { m_identity = identity; }
    /// The only server key a client accepts (before Connect).
    void SetPinnedServerKey(const std::array<std::uint8_t, kKeyBytes>& key) { m_pinnedKey = key; }
    /// The most joined peers a server keeps; further handshakes are refused.
    void SetMaxPeers(std::uint32_t limit) { m_peerLimit = limit; }
    void MarkJoined(std::uint32_t connection) override;
    /// Outbound loss (fraction), latency and jitter (milliseconds).
    void SetSimulatedConditions(float loss, float latencyMs, float jitterMs);

    // Statistics and state for status reports.
    [[nodiscard]] bool HasSimulatedConditions() const { return m_simulated.IsActive(); }
    [[nodiscard]] std::size_t HeldDatagramCount() const { return m_simulated.GetHeldCount(); }
    [[nodiscard]] const SimulatedConditions& GetSimulatedConditions() const { return m_simulated; }
    /// One row per channel, sorted by connection id.
    [[nodiscard]] std::vector<PeerStats> GetPeerStats() const;
    /// Reliable-channel retransmissions since the transport was made,
    /// counting channels already closed: a total that only grows.
    [[nodiscard]] std::uint64_t GetTotalResends() const;
    /// Fragment groups dropped since the transport was made, closed
    /// channels included; only grows.
    [[nodiscard]] std::uint64_t GetFragmentGroupsDropped() const;
    [[nodiscard]] std::uint64_t GetRejectedDatagrams() const { return m_rejected; }
    /// Datagrams dropped unread because their source spent its share of a Poll.
    [[nodiscard]] std::uint64_t GetSourceShareDrops() const { return m_sourceShareDrops; }
    /// Unreliable messages dropped because their peer was silent.
    [[nodiscard]] std::uint64_t GetSilentPeerDrops() const { return m_silentDrops; }
    /// The receive buffer the system granted the socket (bytes, as it reports it).
    [[nodiscard]] std::size_t GetReceiveBufferBytes() const { return m_receiveBufferBytes; }
    /// Server: peers in the half-open pool.
    [[nodiscard]] std::size_t GetHalfOpenCount() const;
    [[nodiscard]] std::uint64_t GetDatagramsSent() const { return m_datagramsSent; }
    [[nodiscard]] std::uint64_t GetDatagramsReceived() const { return m_datagramsReceived; }
    [[nodiscard]] std::uint64_t GetSendFailures() const { return m_sendFailures; }
    [[nodiscard]] std::int32_t GetLastOsError() const { return m_lastOsError; }
    [[nodiscard]] std::uint64_t GetSimulatedDrops() const { return m_simulated.GetDrops(); }
    /// Whether the socket receives ahead through a completion ring (see
    /// UdpSocket::PrepareHeldReceive), and the system calls Poll made to
    /// receive since the socket opened.
    [[nodiscard]] bool IsReceivingAhead() const { return m_socket.IsReceivingAhead(); }
    [[nodiscard]] std::uint64_t GetReceiveSystemCalls() const { return m_socket.GetHeldReceiveSystemCalls(); }
    [[nodiscard]] std::uint16_t GetLocalPort() const { return m_localPort; }
    [[nodiscard]] bool IsOpen() const { return m_open; }
    [[nodiscard]] bool IsServer() const { return m_server; }
    [[nodiscard]] double GetClock() const { return m_clock; }
    [[nodiscard]] const ServerIdentity& GetServerIdentity() const { return m_identity; }
    /// The key of the server reply the client accepted, once there is one.
    [[nodiscard]] const std::optional<std::array<std::uint8_t, kKeyBytes>>& GetPresentedServerKey() const {
        return m_presentedKey;
    }
    [[nodiscard]] bool HasPinnedServerKey() const { return m_pinnedKey.has_value(); }
    [[nodiscard]] std::size_t GetPeerCount() const { return m_peers.size(); }
    /// Handshakes remembered to refuse their replays.
    [[nodiscard]] std::size_t GetRecentHandshakeCount() const { return m_recentHandshakes.size(); }
    [[nodiscard]] const UdpPeer* FindPeer(std::uint32_t connection) const;
    [[nodiscard]] const ReliableChannel* FindChannel(std::uint32_t connection) const;

private:
    // One datagram waiting for the next submission.
    struct OutgoingSlot {
        std::uint32_t address = 0;
        std::uint16_t port = 0;
        std::size_t size = 0;
        std::array<std::uint8_t, kMaxDatagram> bytes{};
    };
    // Keeps the transport's datagrams together until the outermost scope ends.
    class BatchScope {
    public:
        explicit BatchScope(UdpTransport& transport) : m_transport(transport) { m_transport.BeginSendBatch(); }
        ~BatchScope() { m_transport.EndSendBatch(); }
        BatchScope(const BatchScope&) = delete;
        BatchScope& operator=(const BatchScope&) = delete;

    private:
        UdpTransport& m_transport;
    };

    [[nodiscard]] bool Flush(UdpPeer& peer, ReliableChannel& channel);
    // Builds the channel's next packet and sends it sealed; false when it
    // could not be sent (the channel counts it as sent all the same).
    [[nodiscard]] bool SendChannelPacket(UdpPeer& peer, ReliableChannel& channel);
    [[nodiscard]] bool SendData(UdpPeer& peer, const std::vector<std::uint8_t>& packet);
    bool SendControl(std::uint32_t address, std::uint16_t port, Kind kind, const std::uint8_t* body, std::size_t size);
    // A new slot with the header written; null (and the error logged) when
    // the datagram would be longer than kMaxDatagram.
    std::uint8_t* BeginDatagram(std::uint32_t address, std::uint16_t port, Kind kind, std::size_t bodySize);
    // Hands the newest slot to the simulated conditions or leaves it queued.
    void CommitDatagram();
    // Queues finished datagram bytes as they are.
    void QueueRaw(std::uint32_t address, std::uint16_t port, const std::uint8_t* datagram, std::size_t size);
    // Sends every queued datagram; false when the last one failed.
    bool SubmitOutgoing();
    // Sends the queued datagrams now when no batch is open or the queue is full.
    void SubmitUnlessBatched();
    void SendHello();
    // Client: the handshake answering the server's reply (again, while the
    // server has not been heard from).
    void SendHandshake();
    // Sizes the receive buffers for the socket just opened.
    void PrepareReceiveBuffers();
    void HandleServerDatagram(std::uint32_t address, std::uint16_t port, Kind kind, const std::uint8_t* data,
                              std::size_t size, std::vector<ReceivedPacket>& out);
    void HandleClientDatagram(std::uint32_t address, std::uint16_t port, Kind kind, const std::uint8_t* data,
                              std::size_t size, std::vector<ReceivedPacket>& out);
    void HandleReply(const std::uint8_t* data, std::size_t size);
    void HandleHandshake(std::uint32_t address, std::uint16_t port, const std::uint8_t* data, std::size_t size);
    // One rate-limited line about a handshake that was refused or ignored.
    void LogHandshakeRefusal(std::uint32_t address, std::uint16_t port, std::string_view what);
    // Forgets remembered handshakes whose cookies can no longer pass.
    void ExpireRecentHandshakes();
    // Why a handshake from `address` may not make a peer now (a refusal's
    // words), or empty when it may; `replaced` is the peer it would replace.
    // `full`: refused because the joined peers are at their limit.
    [[nodiscard]] std::string RoomForHandshake(std::uint32_t address, const UdpPeer* replaced, bool& full) const;
    // Closes half-open peers older than kHalfOpenSeconds.
    void ExpireHalfOpen();
    // A datagram of `bytes` opened under the peer's session: it is not silent.
    void NoteHeard(UdpPeer& peer, std::size_t bytes);
    // True when the peer has been silent for longer than kSilentPeerSeconds.
    [[nodiscard]] bool IsSilent(const UdpPeer& peer) const;
    // Closes a peer; `report` logs its channel's statistics.
    void RemovePeer(std::uint32_t connection, bool report);
    void AddPeer(std::uint32_t address, std::uint16_t port, const SecureSession& session,
                 const std::uint8_t* handshake);
    // Opens a data datagram's sealed body from `peer` and hands its packet to
    // the peer's channel; false when it does not open.
    [[nodiscard]] bool ReceiveData(UdpPeer& peer, const std::uint8_t* body, std::size_t size,
                                   std::vector<ReceivedPacket>& out);
    void ChannelReceive(UdpPeer& peer, const std::vector<std::uint8_t>& packet,
                        std::vector<ReceivedPacket>& out);
    struct Deliver;
    ReliableChannel& GetChannel(std::uint32_t connection);
    // The peer's channel, looked up once per peer: sending and receiving
    // each message skip the table.
    ReliableChannel& ChannelOf(UdpPeer& peer);
    // A copy of a delivered message, in a spare buffer when there is one.
    [[nodiscard]] std::vector<std::uint8_t> TakeMessageBuffer(const std::uint8_t* data, std::size_t size);
    // A spare message buffer as it is (any size), or an empty one.
    [[nodiscard]] std::vector<std::uint8_t> TakeSpareMessage();
    void RecycleMessageBuffer(std::vector<std::uint8_t>&& bytes);
    UdpPeer* FindPeerByAddress(std::uint32_t address, std::uint16_t port);
    [[nodiscard]] PeerStats MakePeerStats(std::uint32_t connection, const ReliableChannel& channel) const;
    void Reject() { ++m_rejected; }
    // Keeps a closing channel's counts in the totals that outlive it.
    void RetireChannel(const ReliableChannel& channel);

    UdpSocket m_socket;
    std::uint16_t m_localPort = 0;
    bool m_open = false;
    bool m_server = false;
    std::map<std::uint32_t, UdpPeer> m_peers;
    std::uint32_t m_nextConnectionId = 1;
    std::vector<std::uint32_t> m_newConnections;
    std::vector<std::uint32_t> m_disconnections;
    std::map<std::uint32_t, ReliableChannel> m_channels;
    double m_clock = 0.0;
    ServerIdentity m_identity;
    std::array<std::uint8_t, kCookieKeyBytes> m_cookieKey{};
    std::optional<std::array<std::uint8_t, kKeyBytes>> m_pinnedKey;
    std::optional<std::array<std::uint8_t, kKeyBytes>> m_presentedKey;
    std::optional<AddressCookie> m_cookie;
    std::array<std::uint8_t, kHandshakeMessageBytes> m_handshakeMessage{};
    double m_lastHelloTime = -1.0;
    bool m_keyMismatchReported = false;
    // Client: the first key other than the pinned one that a reply of this
    // attempt presented, and when.
    std::optional<std::array<std::uint8_t, kKeyBytes>> m_mismatchedKey;
    double m_firstMismatchTime = 0.0;
    // Client: a data datagram from the server opened under the running
    // session, so the server has our handshake; until then it is sent
    // again at the hello interval (a lost one would otherwise stall the
    // connection until it times out).
    bool m_serverHeard = false;
    std::uint32_t m_peerLimit = 64;
    // Handshakes accepted lately (the client's ephemeral key) and when, in
    // arrival order; kept while their cookie could still pass.
    using HandshakeKey = std::array<std::uint8_t, kKeyBytes>;
    struct RecentHandshake {
        HandshakeKey key{};
        double time = 0.0;
        std::uint32_t address = 0;
    };
    std::set<HandshakeKey> m_recentHandshakeKeys;
    std::deque<RecentHandshake> m_recentHandshakes;
    // How many of them came from each address and each /24 subnet.
    std::unordered_map<std::uint32_t, std::uint32_t> m_recentByAddress;
    std::unordered_map<std::uint32_t, std::uint32_t> m_recentBySubnet;
    core::LogThrottle m_handshakeLog;
    core::LogThrottle m_halfOpenLog;
    core::LogThrottle m_shareLog;
    // Datagrams each source address had handled in the running Poll.
    std::unordered_map<std::uint32_t, std::uint32_t> m_pollShares;
    std::size_t m_receiveBufferBytes = 0;
    std::uint64_t m_sourceShareDrops = 0;
    std::uint64_t m_silentDrops = 0;
    core::LogThrottle m_replyLog;  // client: replies ignored after the handshake

    // Statistics and simulated conditions.
    std::uint64_t m_rejected = 0;
    std::uint64_t m_datagramsSent = 0;
    std::uint64_t m_datagramsReceived = 0;
    std::uint64_t m_sendFailures = 0;
    std::uint64_t m_retiredResends = 0;               // of channels already closed
    std::uint64_t m_retiredFragmentGroupsDropped = 0;  // of channels already closed
    std::int32_t m_lastOsError = 0;
    SimulatedConditions m_simulated;

    std::vector<OutgoingSlot> m_outgoing;  // slot storage, reused
    std::size_t m_outgoingCount = 0;
    int m_batchDepth = 0;
    std::vector<std::uint8_t> m_openedPacket;  // one opened channel packet
    std::vector<std::uint8_t> m_packetBuffer;  // one channel packet being built
    // Message buffers handed back through PollInto, for the next messages;
    // at most kMaxSpareMessages, kMaxSpareMessageBytes in all.
    static constexpr std::size_t kMaxSpareMessages = 256;
    static constexpr std::size_t kMaxSpareMessageBytes = 1u << 20;
    std::vector<std::vector<std::uint8_t>> m_spareMessages;
    std::size_t m_spareMessageBytes = 0;
};

}  // namespace kavo::net
