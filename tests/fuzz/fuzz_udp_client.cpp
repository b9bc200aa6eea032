// libFuzzer target: a connecting UDP transport fed arbitrary datagrams. The
// harness plays the server: it answers the client's hello with a real reply,
// completes the handshake, and can seal records under that session so they
// reach the client's reliable channel.
//
// Input: records of a mode byte, a u16 length and that many bytes.
//   mode bit 0: sent from another port than the server's
//   mode bit 1: the bytes are a channel packet sealed by the server session
//   otherwise:  the bytes are the whole datagram
//   mode bit 2: advance the transport's clock by 50 ms first

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/net/security/address_cookie.h"
#include "engine/net/security/handshake.h"
#include "engine/net/transport/udp_transport.h"
#include "tests/fuzz/net_fuzz_harness.h"

using namespace kavo::net;

namespace {

const ServerIdentity& Identity() {
    static const ServerIdentity identity = [] {
        std::uint8_t seed[kKeyBytes] = {9};
        return ServerIdentity::FromSeed(seed);
    }();
    return identity;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::Sink server;
    static fuzz::Sink other;
    if (server.port == 0 || other.port == 0) {
        std::abort();
    }
    UdpTransport client;
    client.SetPinnedServerKey(Identity().publicKey);
    if (!client.Connect("127.0.0.1", server.port)) {
        std::abort();
    }
    (void)server.Drain();
    std::vector<ReceivedPacket> out;

    // The server's reply; the client answers with its handshake.
    std::uint8_t reply[UdpTransport::kReplyBytes - UdpTransport::kHeaderBytes];
    std::copy(Identity().publicKey.begin(), Identity().publicKey.end(), reply);
    const AddressCookie cookie = MakeAddressCookie(reply, fuzz::kLoopbackAddress, client.GetLocalPort(), 0);
    std::copy(cookie.begin(), cookie.end(), reply + kKeyBytes);
    const auto replyDatagram = fuzz::Frame(2, reply, sizeof reply);
    client.HandleDatagram(fuzz::kLoopbackAddress, server.port, replyDatagram.data(), replyDatagram.size(), out);
    SecureSession session;
    bool handshaken = false;
    for (const auto& datagram : server.Drain()) {
        if (datagram.size() == UdpTransport::kHandshakeBytes && datagram[5] == 3) {
            handshaken = AcceptHandshake(session, Identity(), datagram.data() + UdpTransport::kHeaderBytes + kCookieBytes);
        }
    }
    if (!handshaken) {
        std::abort();
    }

    std::size_t at = 0;
    fuzz::Record record;
    while (fuzz::NextRecord(data, size, at, record)) {
        if ((record.mode & 4) != 0) {
            client.Update(0.05);
        }
        const std::uint16_t port = (record.mode & 1) != 0 ? other.port : server.port;
        if ((record.mode & 2) != 0) {
            const std::vector<std::uint8_t> sealed = session.Seal(record.bytes, record.size);
            const auto datagram = fuzz::Frame(4, sealed.data(), sealed.size());
            if (datagram.size() <= UdpTransport::kMaxDatagram) {
                client.HandleDatagram(fuzz::kLoopbackAddress, port, datagram.data(), datagram.size(), out);
            }
        } else {
            client.HandleDatagram(fuzz::kLoopbackAddress, port, record.bytes, record.size, out);
        }
        for (const ReceivedPacket& packet : out) {
            (void)client.Send(packet.connectionId, packet.data.data(), packet.data.size(), false);
        }
        out.clear();
        if (client.GetPeerCount() != 1) {
            std::abort();
        }
        (void)server.Drain();
        (void)other.Drain();
    }
    return 0;
}
