// libFuzzer target: a listening UDP transport fed arbitrary datagrams from
// two peers. One peer has completed a real handshake, so records can also
// reach the reliable channel through a valid seal.
//
// Input: records of a mode byte, a u16 length and that many bytes.
//   mode bit 0: which of the two peers sends it
//   mode bit 1: the bytes are a channel packet, sealed by the handshaken peer
//   otherwise:  the bytes are the whole datagram
//   mode bit 2: advance the transport's clock by 50 ms first

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/net/security/handshake.h"
#include "engine/net/transport/udp_transport.h"
#include "tests/fuzz/net_fuzz_harness.h"

using namespace kavo::net;

namespace {

const ServerIdentity& Identity() {
    static const ServerIdentity identity = [] {
        std::uint8_t seed[kKeyBytes] = {7};
        return ServerIdentity::FromSeed(seed);
    }();
    return identity;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::Sink sinks[2];
    UdpTransport server;
    server.SetServerIdentity(Identity());
    server.SetMaxPeers(2);
    if (!server.Listen(0) || sinks[0].port == 0 || sinks[1].port == 0) {
        std::abort();
    }
    (void)sinks[0].Drain();
    std::vector<ReceivedPacket> out;

    // Peer 0 shakes hands the way a client does.
    const std::uint8_t padding[64] = {};
    const auto hello = fuzz::Frame(1, padding, sizeof padding);
    server.HandleDatagram(fuzz::kLoopbackAddress, sinks[0].port, hello.data(), hello.size(), out);
    const auto replies = sinks[0].Drain();
    if (replies.size() != 1 || replies[0].size() != UdpTransport::kReplyBytes) {
        std::abort();
    }
    SecureSession session;
    std::uint8_t body[UdpTransport::kHandshakeBytes - UdpTransport::kHeaderBytes];
    std::copy(replies[0].begin() + 38, replies[0].begin() + 54, body);
    if (!BeginHandshake(replies[0].data() + 6, body + kCookieBytes, session)) {
        std::abort();
    }
    const auto handshake = fuzz::Frame(3, body, sizeof body);
    server.HandleDatagram(fuzz::kLoopbackAddress, sinks[0].port, handshake.data(), handshake.size(), out);
    if (server.GetPeerCount() != 1) {
        std::abort();
    }

    std::size_t at = 0;
    fuzz::Record record;
    while (fuzz::NextRecord(data, size, at, record)) {
        if ((record.mode & 4) != 0) {
            server.Update(0.05);
        }
        const std::uint16_t port = sinks[record.mode & 1].port;
        if ((record.mode & 2) != 0) {
            const std::vector<std::uint8_t> sealed = session.Seal(record.bytes, record.size);
            const auto datagram = fuzz::Frame(4, sealed.data(), sealed.size());
            if (datagram.size() <= UdpTransport::kMaxDatagram) {
                server.HandleDatagram(fuzz::kLoopbackAddress, sinks[0].port, datagram.data(), datagram.size(), out);
            }
        } else {
            server.HandleDatagram(fuzz::kLoopbackAddress, port, record.bytes, record.size, out);
        }
        for (const ReceivedPacket& packet : out) {
            (void)server.Send(packet.connectionId, packet.data.data(), packet.data.size(), true);
        }
        out.clear();
        if (server.GetPeerCount() > 2) {
            std::abort();
        }
        (void)sinks[0].Drain();
        (void)sinks[1].Drain();
    }
    return 0;
}
