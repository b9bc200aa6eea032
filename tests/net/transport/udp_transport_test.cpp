#include "engine/net/transport/udp_transport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "engine/net/transport/udp_receive_ring.h"
#include "tests/common/log_capture.h"
#include "tests/net/forged_datagram.h"
#include "tests/net/loopback_pair.h"
#include "tests/net/receive_ahead_scope.h"
#include "tests/net/scripted_peer.h"

namespace kavo::net {
namespace {

using loopback::Bytes;
using loopback::kLoopback;
using loopback::LoopbackPair;
using loopback::Payloads;
using loopback::ReceiveAheadScope;

Bytes Pattern(std::size_t size, std::uint8_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(seed + i * 13);
    }
    return bytes;
}

Bytes Datagram(std::uint8_t kind, std::size_t size) {
    Bytes bytes = {'K', 'A', 'V', 'O', 2, kind};
    bytes.resize(size, 0);
    return bytes;
}

// A bare socket standing in for a stranger on the network.
struct Stranger {
    UdpSocket socket;
    std::uint16_t port = 0;

    Stranger() {
        EXPECT_TRUE(socket.Open());
        EXPECT_TRUE(socket.Bind(0));
        port = socket.LocalPort().value_or(0);
    }
    void Send(std::uint16_t to, const Bytes& bytes) {
        int error = 0;
        EXPECT_TRUE(socket.SendTo(kLoopback, to, bytes.data(), bytes.size(), error) || bytes.empty());
    }
    // Every datagram waiting now.
    std::vector<Bytes> Receive() {
        std::vector<Bytes> out;
        std::uint8_t buffer[2048];
        while (const auto info = socket.Receive(buffer, sizeof buffer)) {
            out.emplace_back(buffer, buffer + std::min(info->size, sizeof buffer));
        }
        return out;
    }
};

// A server's reply to a stranger's hello: its key and the stranger's cookie.
Bytes AskForReply(UdpTransport& server, Stranger& stranger) {
    stranger.Send(server.GetLocalPort(), Datagram(1, 70));
    (void)server.Poll();
    const std::vector<Bytes> replies = stranger.Receive();
    return replies.size() == 1 ? replies[0] : Bytes{};
}

// A handshake datagram answering a reply.
Bytes MakeHandshake(const Bytes& reply) {
    SecureSession session;
    std::uint8_t message[kHandshakeMessageBytes];
    EXPECT_TRUE(BeginHandshake(reply.data() + 6, message, session));
    Bytes handshake = {'K', 'A', 'V', 'O', 2, 3};
    handshake.insert(handshake.end(), reply.begin() + 38, reply.begin() + 54);
    handshake.insert(handshake.end(), message, message + sizeof message);
    return handshake;
}

TEST(UdpTransportTest, ExchangesReliableAndUnreliableMessagesWithAndWithoutAPinnedKey) {
    for (const bool pin : {false, true}) {
        SCOPED_TRACE(pin ? "pinned" : "not pinned");
        test::LogCapture log;
        LoopbackPair pair;
        ASSERT_TRUE(pair.Start(pin));
        EXPECT_TRUE(log.Has(fmt::format("UDP transport connecting to 127.0.0.1:{}{}", pair.port,
                                        pin ? " (server key pinned)" : "")));
        EXPECT_TRUE(log.Has(fmt::format("UDP transport listening on port {} (encrypted; server key {})", pair.port,
                                        pair.identity.PublicKeyHex())));
        const std::uint32_t id = pair.Connect();
        ASSERT_EQ(id, 1u);
        EXPECT_TRUE(log.Has("New UDP peer: connection 1 (secure session established)"));
        EXPECT_TRUE(log.Has(fmt::format("Secure session with server {} ({})",
                                        BytesToHex(pair.identity.publicKey.data(), 8),
                                        pin ? "pinned, authenticated" : "not pinned - unauthenticated")));
        EXPECT_EQ(pair.client.GetPresentedServerKey(), pair.identity.publicKey);
        EXPECT_EQ(pair.client.HasPinnedServerKey(), pin);

        const Bytes small = Pattern(20, 1);
        const Bytes big = Pattern(5000, 2);  // fragments
        EXPECT_TRUE(pair.client.Send(1, small.data(), small.size(), true));
        EXPECT_TRUE(pair.client.Send(1, big.data(), big.size(), true));
        EXPECT_TRUE(pair.client.Send(1, small.data(), small.size(), false));
        EXPECT_TRUE(pair.server.Send(id, big.data(), big.size(), false));
        EXPECT_TRUE(pair.server.Send(id, small.data(), small.size(), true));
        ASSERT_TRUE(pair.RunUntil([&] { return pair.atServer.size() == 3 && pair.atClient.size() == 2; }));
        EXPECT_EQ(Payloads(pair.atServer), (std::vector<Bytes>{small, big, small}));
        EXPECT_EQ(pair.atServer[0].connectionId, id);
        EXPECT_EQ(Payloads(pair.atClient), (std::vector<Bytes>{big, small}));
        EXPECT_EQ(pair.server.GetRejectedDatagrams(), 0u);
        EXPECT_EQ(pair.client.GetRejectedDatagrams(), 0u);
        EXPECT_GT(pair.client.GetDatagramsSent(), 0u);
        EXPECT_GT(pair.server.GetDatagramsReceived(), 0u);
    }
}

// Received ahead through the shared ring or read by the transport itself,
// the same traffic arrives whole and in order: a message in fragments and
// one batch of many datagrams. Polls that find nothing cost a system call
// each only when not receiving ahead.
TEST(UdpTransportTest, BothWaysOfReceivingCarryTheSameTrafficAndOnlyOnePaysForIdlePolls) {
    for (const bool ahead : {false, true}) {
        SCOPED_TRACE(ahead ? "ahead" : "plain");
        ReceiveAheadScope scope(ahead);
        LoopbackPair pair;
        ASSERT_TRUE(pair.Start());
        const std::uint32_t id = pair.Connect();
        ASSERT_NE(id, kNoConnection);
        EXPECT_EQ(pair.server.IsReceivingAhead(), ahead);
        EXPECT_EQ(pair.client.IsReceivingAhead(), ahead);

        std::vector<Bytes> sent = {Pattern(9000, 1)};
        ASSERT_TRUE(pair.client.Send(1, sent[0].data(), sent[0].size(), true));
        pair.client.BeginSendBatch();
        for (std::uint8_t i = 0; i < 60; ++i) {
            sent.push_back(Pattern(700 + i, i));
            ASSERT_TRUE(pair.client.Send(1, sent.back().data(), sent.back().size(), true));
        }
        pair.client.EndSendBatch();
        const Bytes back = Pattern(3000, 7);
        ASSERT_TRUE(pair.server.Send(id, back.data(), back.size(), true));
        ASSERT_TRUE(pair.RunUntil([&] { return pair.atServer.size() >= sent.size() && !pair.atClient.empty(); }));
        EXPECT_EQ(Payloads(pair.atServer), sent);
        EXPECT_EQ(Payloads(pair.atClient), std::vector<Bytes>{back});

        pair.RunUntil([] { return false; }, 20);  // acknowledgements settle
        std::vector<ReceivedPacket> kept;
        const std::uint64_t calls = pair.server.GetReceiveSystemCalls();
        for (int i = 0; i < 100; ++i) {
            pair.server.PollInto(kept);
            EXPECT_TRUE(kept.empty());
        }
        EXPECT_EQ(pair.server.GetReceiveSystemCalls() - calls, ahead ? 0u : 100u);
    }
}

// Many datagrams waiting at once, several times what the socket receives
// ahead, are all taken by one poll, as the transport reads a socket dry.
TEST(UdpTransportTest, OnePollTakesABurstSeveralTimesWhatIsReceivedAhead) {
    for (const bool ahead : {false, true}) {
        SCOPED_TRACE(ahead ? "ahead" : "plain");
        ReceiveAheadScope scope(ahead);
        LoopbackPair pair;
        ASSERT_TRUE(pair.Start());
        Stranger stranger;
        constexpr std::size_t kHellos = 6 * UdpReceiveRing::kAhead + 3;
        for (std::size_t i = 0; i < kHellos; ++i) {
            stranger.Send(pair.port, Datagram(1, 70));
        }
        (void)pair.server.Poll();
        EXPECT_EQ(pair.server.GetDatagramsReceived(), kHellos + 1);  // with the client's first hello
        EXPECT_EQ(stranger.Receive().size(), kHellos);
    }
}

TEST(UdpTransportTest, PollIntoRefillsOneKeptListWithEachPollsMessagesExactly) {
    // The list's buffers are handed back and refilled: every poll must hold
    // exactly the messages it delivered, whatever the sizes before it.
    LoopbackPair pair;
    ASSERT_TRUE(pair.Start());
    const std::uint32_t id = pair.Connect();
    ASSERT_NE(id, kNoConnection);
    const std::vector<std::vector<Bytes>> rounds = {
        {Pattern(5000, 1), Pattern(1200, 2)},             // a reassembled message, then a whole one
        {Pattern(3, 3)},                                  // shorter than any buffer handed back
        {},                                               // a poll that delivers nothing
        {Pattern(2700, 4), Pattern(0, 5), Pattern(9, 6)}, // the reassembly again, smaller
    };
    std::vector<ReceivedPacket> kept;
    for (std::size_t r = 0; r < rounds.size(); ++r) {
        SCOPED_TRACE(r);
        for (const Bytes& message : rounds[r]) {
            ASSERT_TRUE(pair.client.Send(1, message.data(), message.size(), true));
        }
        std::vector<Bytes> got;
        for (int step = 0; step < 200 && (step == 0 || got.size() < rounds[r].size()); ++step) {
            pair.client.Update(0.01);
            pair.server.Update(0.01);
            pair.server.PollInto(kept);
            for (const ReceivedPacket& packet : kept) {
                EXPECT_EQ(packet.connectionId, id);
                got.push_back(packet.data);
            }
            (void)pair.client.Poll();
        }
        EXPECT_EQ(got, rounds[r]);
    }
}

TEST(UdpTransportTest, WrongPinnedKeyIsRefusedAndLoggedOncePerConnect) {
    test::LogCapture log;
    LoopbackPair pair;
    const ServerIdentity other = ServerIdentity::Generate();
    pair.client.SetPinnedServerKey(other.publicKey);
    ASSERT_TRUE(pair.Start());
    // Refused once the replies presented only the other key for the grace.
    ASSERT_TRUE(pair.RunUntil([&] { return pair.client.HasRefusedServer(); }, 300));
    EXPECT_GE(pair.client.GetClock(), UdpTransport::kPinnedKeyGraceSeconds);
    EXPECT_FALSE(pair.ClientEstablished());
    EXPECT_FALSE(pair.server.HasRefusedServer());
    EXPECT_EQ(pair.server.PopNewConnection(), kNoConnection);
    const std::string line = fmt::format("Server key {} does not match the pinned key {} - refusing to connect",
                                         pair.identity.PublicKeyHex(), other.PublicKeyHex());
    EXPECT_TRUE(log.Has(line));
    // The hellos stopped with the refusal; a repeated reply is counted but
    // not logged again.
    const std::uint64_t rejected = pair.client.GetRejectedDatagrams();
    EXPECT_GE(rejected, 1u);
    pair.RunUntil([] { return false; }, 100);
    EXPECT_EQ(pair.client.GetRejectedDatagrams(), rejected);
    Stranger stranger;
    Bytes reply = AskForReply(pair.server, stranger);
    ASSERT_EQ(reply.size(), 54u);
    std::vector<ReceivedPacket> out;
    pair.client.HandleDatagram(kLoopback, pair.port, reply.data(), reply.size(), out);
    EXPECT_EQ(pair.client.GetRejectedDatagrams(), rejected + 1);
    EXPECT_EQ(std::count_if(log.Lines().begin(), log.Lines().end(),
                            [&](const test::LogCapture::Line& l) { return l.message == line; }),
              1);
    // Only a new Connect starts over.
    ASSERT_TRUE(pair.client.Connect("127.0.0.1", pair.port));
    EXPECT_FALSE(pair.client.HasRefusedServer());
}

TEST(UdpTransportTest, HellosOfAtLeast70BytesAreAnsweredStatelessly) {
    LoopbackPair pair;
    ASSERT_TRUE(pair.Start());
    Stranger stranger;
    for (const std::size_t size : {std::size_t{69}, std::size_t{70}, std::size_t{1400}}) {
        stranger.Send(pair.port, Datagram(1, size));
    }
    (void)pair.server.Poll();
    const std::vector<Bytes> replies = stranger.Receive();
    ASSERT_EQ(replies.size(), 2u);  // the 69-byte hello was not answered
    EXPECT_EQ(pair.server.GetRejectedDatagrams(), 1u);
    for (const Bytes& reply : replies) {
        ASSERT_EQ(reply.size(), 54u);
        EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 6), (Bytes{'K', 'A', 'V', 'O', 2, 2}));
        EXPECT_EQ(Bytes(reply.begin() + 6, reply.begin() + 38),
                  Bytes(pair.identity.publicKey.begin(), pair.identity.publicKey.end()));
    }
    EXPECT_EQ(pair.server.GetPeerCount(), 0u);

    // An address that already has a peer is answered the same way.
    ASSERT_EQ(pair.Connect(), 1u);
    std::vector<ReceivedPacket> out;
    const Bytes hello = Datagram(1, 70);
    const std::uint64_t sent = pair.server.GetDatagramsSent();
    pair.server.HandleDatagram(kLoopback, pair.client.GetLocalPort(), hello.data(), hello.size(), out);
    EXPECT_EQ(pair.server.GetDatagramsSent(), sent + 1);
}

TEST(UdpTransportTest, BadHeadersAndSizesAreRejectedAndCounted) {
    LoopbackPair pair;
    ASSERT_TRUE(pair.Start());
    Stranger stranger;
    Bytes wrongMagic = Datagram(1, 70);
    wrongMagic[0] = 'X';
    Bytes version1 = Datagram(1, 70);
    version1[4] = 1;
    stranger.Send(pair.port, Bytes(5, 'K'));
    stranger.Send(pair.port, wrongMagic);
    stranger.Send(pair.port, version1);
    stranger.Send(pair.port, Datagram(9, 70));   // no such kind
    stranger.Send(pair.port, Datagram(2, 54));   // a reply is not for a server
    stranger.Send(pair.port, Datagram(4, 100));  // data from an address without a peer
    stranger.Send(pair.port, Bytes(1500, 'K'));  // longer than any datagram: lost uncounted
    stranger.Send(pair.port, Bytes{});           // empty: counted and rejected
    stranger.Send(pair.port, Datagram(1, 70));   // still answered in the same poll
    (void)pair.server.Poll();
    EXPECT_EQ(pair.server.GetRejectedDatagrams(), 7u);
    EXPECT_EQ(pair.server.GetDatagramsReceived(), 9u);  // with the client's first hello
    EXPECT_EQ(stranger.Receive().size(), 1u);

    // A client takes nothing but replies and data from its server.
    std::vector<ReceivedPacket> out;
    const Bytes reply = Datagram(2, 54);
    pair.client.HandleDatagram(kLoopback, static_cast<std::uint16_t>(pair.port + 1), reply.data(), reply.size(), out);
    const Bytes hello = Datagram(1, 70);
    pair.client.HandleDatagram(kLoopback, pair.port, hello.data(), hello.size(), out);
    const Bytes shortReply = Datagram(2, 53);
    pair.client.HandleDatagram(kLoopback, pair.port, shortReply.data(), shortReply.size(), out);
    const Bytes data = Datagram(4, 60);
    pair.client.HandleDatagram(kLoopback, pair.port, data.data(), data.size(), out);  // no session yet
    EXPECT_EQ(pair.client.GetRejectedDatagrams(), 4u);
    EXPECT_TRUE(out.empty());
}

TEST(UdpTransportTest, HandshakesNeedTheCookieOfTheirOwnAddressAndRoom) {
    test::LogCapture log;
    LoopbackPair pair;
    pair.server.SetMaxPeers(1);
    ASSERT_TRUE(pair.Start());
    Stranger first;
    Stranger second;
    const Bytes firstReply = AskForReply(pair.server, first);
    ASSERT_EQ(firstReply.size(), 54u);

    Bytes handshake = MakeHandshake(firstReply);
    Bytes longer = handshake;
    longer.push_back(0);
    first.Send(pair.port, longer);
    second.Send(pair.port, handshake);  // the cookie was made for the first stranger's port
    (void)pair.server.Poll();
    EXPECT_EQ(pair.server.GetRejectedDatagrams(), 2u);
    EXPECT_EQ(pair.server.GetPeerCount(), 0u);

    first.Send(pair.port, handshake);
    (void)pair.server.Poll();
    EXPECT_EQ(pair.server.GetPeerCount(), 1u);
    EXPECT_EQ(pair.server.PopNewConnection(), 1u);
    pair.server.MarkJoined(1);

    // Full of joined peers: a new address is refused; the same address
    // replaces its peer, once its session is old enough.
    const Bytes secondReply = AskForReply(pair.server, second);
    second.Send(pair.port, MakeHandshake(secondReply));
    (void)pair.server.Poll();
    EXPECT_EQ(pair.server.GetRejectedDatagrams(), 3u);
    first.Send(pair.port, MakeHandshake(firstReply));
    (void)pair.server.Poll();
    EXPECT_EQ(pair.server.GetRejectedDatagrams(), 4u);
    EXPECT_TRUE(log.Has(fmt::format("Handshake from 127.0.0.1:{} refused: connection 1's session from there is "
                                    "younger than 2 s",
                                    first.port)));
    EXPECT_EQ(pair.server.PopDisconnection(), kNoConnection);
    pair.server.Update(UdpTransport::kRehandshakeSeconds);
    first.Send(pair.port, MakeHandshake(firstReply));
    (void)pair.server.Poll();
    EXPECT_TRUE(log.Has("Peer 1 re-handshaked; replacing its session"));
    EXPECT_EQ(pair.server.GetPeerCount(), 1u);
    EXPECT_EQ(pair.server.PopDisconnection(), 1u);
    EXPECT_EQ(pair.server.PopNewConnection(), 2u);
    EXPECT_EQ(pair.server.FindPeer(2)->port, first.port);
}

TEST(UdpTransportTest, SecondIdenticalReplyChangesNothing) {
    LoopbackPair pair;
    ASSERT_TRUE(pair.Start());
    ASSERT_EQ(pair.Connect(), 1u);
    Stranger stranger;
    Bytes reply = AskForReply(pair.server, stranger);
    // Same key as the accepted reply (the cookie does not matter to the client).
    const UdpPeer before = *pair.client.FindPeer(1);
    std::vector<ReceivedPacket> out;
    const std::uint64_t sent = pair.client.GetDatagramsSent();
    pair.client.HandleDatagram(kLoopback, pair.port, reply.data(), reply.size(), out);
    EXPECT_EQ(pair.client.GetRejectedDatagrams(), 0u);
    EXPECT_EQ(pair.client.GetDatagramsSent(), sent);
    EXPECT_EQ(pair.client.FindPeer(1)->session.sendKey, before.session.sendKey);
}

// Anyone can write the server's address on a datagram: a reply that claims
// it after the handshake, carrying another server's key, is sent from a raw
// socket (when the test may open one; else handed in as if it had arrived)
// and must leave a pinned and an unpinned client's session running.
TEST(UdpTransportTest, AForgedReplyAfterTheHandshakeLeavesTheSessionRunning) {
    forged::RawSender raw;
    for (const bool pin : {true, false}) {
        SCOPED_TRACE(pin ? "pinned" : "not pinned");
        test::LogCapture log;
        LoopbackPair pair;
        ASSERT_TRUE(pair.Start(pin));
        const std::uint32_t id = pair.Connect();
        ASSERT_NE(id, kNoConnection);
        const auto sendKey = pair.client.FindPeer(1)->session.sendKey;

        UdpTransport impostor;
        ASSERT_TRUE(impostor.Listen(0));
        Stranger stranger;
        const Bytes forged = AskForReply(impostor, stranger);
        ASSERT_EQ(forged.size(), UdpTransport::kReplyBytes);
        const std::uint64_t rejected = pair.client.GetRejectedDatagrams();
        if (!raw.Send(kLoopback, pair.port, kLoopback, pair.client.GetLocalPort(), forged)) {
            std::vector<ReceivedPacket> out;
            pair.client.HandleDatagram(kLoopback, pair.port, forged.data(), forged.size(), out);
        }
        ASSERT_TRUE(pair.RunUntil([&] { return pair.client.GetRejectedDatagrams() > rejected; }));
        EXPECT_FALSE(pair.client.HasRefusedServer());
        EXPECT_EQ(pair.client.FindPeer(1)->session.sendKey, sendKey);
        EXPECT_EQ(pair.client.GetPresentedServerKey(), pair.identity.publicKey);
        EXPECT_TRUE(log.Contains("Ignored a server reply with another key"));

        const Bytes up = Pattern(40, 1);
        const Bytes down = Pattern(50, 2);
        ASSERT_TRUE(pair.client.Send(1, up.data(), up.size(), true));
        ASSERT_TRUE(pair.server.Send(id, down.data(), down.size(), true));
        ASSERT_TRUE(pair.RunUntil([&] { return !pair.atServer.empty() && !pair.atClient.empty(); }));
        EXPECT_EQ(Payloads(pair.atServer), std::vector<Bytes>{up});
        EXPECT_EQ(Payloads(pair.atClient), std::vector<Bytes>{down});
    }
}

// A reply with another key that races the server's real one (sent before
// the client's hello is even answered) does not make a pinned client give
// up: the server's reply with the pinned key follows within the grace.
TEST(UdpTransportTest, AForgedReplyBeforeTheServersOwnDoesNotEndAPinnedAttempt) {
    LoopbackPair pair;
    ASSERT_TRUE(pair.Start(true));
    UdpTransport impostor;
    ASSERT_TRUE(impostor.Listen(0));
    Stranger stranger;
    const Bytes forged = AskForReply(impostor, stranger);
    ASSERT_EQ(forged.size(), UdpTransport::kReplyBytes);
    std::vector<ReceivedPacket> out;
    pair.client.HandleDatagram(kLoopback, pair.port, forged.data(), forged.size(), out);
    EXPECT_EQ(pair.client.GetRejectedDatagrams(), 1u);
    const std::uint32_t id = pair.Connect();
    ASSERT_NE(id, kNoConnection);
    EXPECT_FALSE(pair.client.HasRefusedServer());
    EXPECT_EQ(pair.client.GetPresentedServerKey(), pair.identity.publicKey);
    // Past the grace the attempt runs on.
    pair.RunUntil([] { return false; }, 200);
    EXPECT_FALSE(pair.client.HasRefusedServer());
    EXPECT_TRUE(pair.ClientEstablished());
}

TEST(UdpTransportTest, MessagesSentBeforeTheSessionWaitIfReliable) {
    LoopbackPair pair;
    ASSERT_TRUE(pair.Start());
    const Bytes reliable = {1};
    const Bytes unreliable = {2};
    EXPECT_FALSE(pair.client.Send(1, reliable.data(), reliable.size(), true));
    EXPECT_FALSE(pair.client.Send(1, unreliable.data(), unreliable.size(), false));
    EXPECT_FALSE(pair.client.Send(2, reliable.data(), reliable.size(), true));  // no such peer
    ASSERT_EQ(pair.Connect(), 1u);
    pair.RunUntil([&] { return !pair.atServer.empty(); });
    pair.RunUntil([] { return false; }, 50);
    EXPECT_EQ(Payloads(pair.atServer), std::vector<Bytes>{reliable});

    UdpTransport closed;
    EXPECT_FALSE(closed.Send(1, reliable.data(), reliable.size(), true));
    EXPECT_TRUE(closed.Poll().empty());
}

TEST(UdpTransportTest, LargestChannelPacketFillsA1400ByteDatagram) {
    LoopbackPair pair;
    ASSERT_TRUE(pair.Start());
    ASSERT_EQ(pair.Connect(), 1u);
    pair.RunUntil([] { return false; }, 20);
    const std::uint64_t before = pair.client.GetDatagramsSent();
    const Bytes message = Pattern(1335, 5);
    ASSERT_TRUE(pair.client.Send(1, message.data(), message.size(), false));
    EXPECT_EQ(pair.client.GetDatagramsSent(), before + 1);
    ASSERT_TRUE(pair.RunUntil([&] { return !pair.atServer.empty(); }));
    EXPECT_EQ(pair.atServer[0].data, message);

    test::LogCapture log;
    const Bytes huge(ReliableChannel::kMaxMessageBytes + 1, 1);
    EXPECT_FALSE(pair.client.Send(1, huge.data(), huge.size(), true));
    EXPECT_TRUE(log.Has(fmt::format("Refusing to send a {}-byte message (max {})", huge.size(),
                                    ReliableChannel::kMaxMessageBytes)));
}

TEST(UdpTransportTest, BatchedSendsLeaveTogetherAtTheEnd) {
    LoopbackPair pair;
    ASSERT_TRUE(pair.Start());
    ASSERT_EQ(pair.Connect(), 1u);
    pair.RunUntil([] { return false; }, 20);
    const std::uint64_t before = pair.client.GetDatagramsSent();
    pair.client.BeginSendBatch();
    pair.client.BeginSendBatch();  // nested
    for (std::uint8_t i = 0; i < 100; ++i) {
        const Bytes message = Pattern(1000, i);
        EXPECT_TRUE(pair.client.Send(1, message.data(), message.size(), true));
    }
    pair.client.EndSendBatch();
    EXPECT_EQ(pair.client.GetDatagramsSent(), before);
    pair.client.EndSendBatch();
    EXPECT_EQ(pair.client.GetDatagramsSent(), before + 100);
    pair.client.EndSendBatch();  // unbalanced: ignored
    // A burst this large may overflow the receiving socket's buffer; the
    // reliable channel makes up for what the system dropped.
    ASSERT_TRUE(pair.RunUntil([&] { return pair.atServer.size() == 100; }));
    EXPECT_EQ(pair.atServer[99].data, Pattern(1000, 99));
}

TEST(UdpTransportTest, ABatchHoldsAtMostSoManyDatagramsAndHandsTheRestOnEarly) {
    LoopbackPair pair;
    ASSERT_TRUE(pair.Start());
    ASSERT_EQ(pair.Connect(), 1u);
    const std::uint64_t before = pair.client.GetDatagramsSent();
    const std::size_t count = UdpTransport::kMaxHeldDatagrams + 44;
    pair.client.BeginSendBatch();
    for (std::size_t i = 0; i < count; ++i) {
        const Bytes message = Pattern(1300, static_cast<std::uint8_t>(i));  // one datagram each
        EXPECT_TRUE(pair.client.Send(1, message.data(), message.size(), false));
    }
    EXPECT_EQ(pair.client.GetDatagramsSent(), before + UdpTransport::kMaxHeldDatagrams);
    pair.client.EndSendBatch();
    EXPECT_EQ(pair.client.GetDatagramsSent(), before + count);
}

TEST(UdpTransportTest, AcknowledgementsRideOnDataAndGoAloneOnlyWhenDue) {
    LoopbackPair pair;
    ASSERT_TRUE(pair.Start());
    const std::uint32_t id = pair.Connect();
    ASSERT_EQ(id, 1u);
    // A first exchange each way: later headers acknowledge by sequence
    // numbers past 0, which a header of a peer that received nothing names.
    const Bytes hello = Pattern(4, 7);
    EXPECT_TRUE(pair.client.Send(1, hello.data(), hello.size(), true));
    EXPECT_TRUE(pair.server.Send(id, hello.data(), hello.size(), true));
    ASSERT_TRUE(pair.RunUntil([&] {
        return pair.atServer.size() == 1 && pair.atClient.size() == 1 &&
               pair.client.FindChannel(1)->GetUnackedReliableCount() == 0 &&
               pair.server.FindChannel(id)->GetUnackedReliableCount() == 0;
    }));
    pair.RunUntil([] { return false; }, 5);  // nothing is owed any more
    const ReliableChannel* clientChannel = nullptr;
    std::vector<ReceivedPacket> received;
    // The client's reliable message reaches the server; returns how many
    // datagrams the server sent meanwhile.
    const auto reliableToServer = [&](std::uint8_t seed) {
        const Bytes message = Pattern(30, seed);
        EXPECT_TRUE(pair.client.Send(1, message.data(), message.size(), true));
        pair.server.PollInto(received);
        EXPECT_EQ(Payloads(received), std::vector<Bytes>{message});
        clientChannel = pair.client.FindChannel(1);
        EXPECT_EQ(clientChannel->GetUnackedReliableCount(), 1);
    };

    // Riding on data: no datagram of its own, the reply acknowledges.
    reliableToServer(1);
    std::uint64_t sent = pair.server.GetDatagramsSent();
    pair.server.Update(0.0);
    EXPECT_EQ(pair.server.GetDatagramsSent(), sent);
    const Bytes reply = Pattern(8, 9);
    EXPECT_TRUE(pair.server.Send(id, reply.data(), reply.size(), false));
    EXPECT_EQ(pair.server.GetDatagramsSent(), sent + 1);
    pair.client.PollInto(received);
    EXPECT_EQ(Payloads(received), std::vector<Bytes>{reply});
    EXPECT_EQ(clientChannel->GetUnackedReliableCount(), 0);
    pair.server.Update(1.0);
    EXPECT_EQ(pair.server.GetDatagramsSent(), sent + 1);  // nothing was owed any more

    // Alone, once the delay has passed.
    reliableToServer(2);
    sent = pair.server.GetDatagramsSent();
    pair.server.Update(ReliableChannel::kAckDelay / 2);
    EXPECT_EQ(pair.server.GetDatagramsSent(), sent);
    pair.server.Update(ReliableChannel::kAckDelay);
    EXPECT_EQ(pair.server.GetDatagramsSent(), sent + 1);
    pair.client.PollInto(received);
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(clientChannel->GetUnackedReliableCount(), 0);

    // Alone at once, without the clock moving, when many packets wait for it.
    pair.atServer.clear();
    pair.client.BeginSendBatch();
    for (std::uint32_t i = 0; i < ReliableChannel::kAckEveryPackets; ++i) {
        const Bytes message = Pattern(1300, static_cast<std::uint8_t>(i));  // one packet each
        EXPECT_TRUE(pair.client.Send(1, message.data(), message.size(), true));
    }
    pair.client.EndSendBatch();
    ASSERT_TRUE(pair.RunUntil([&] { return pair.atServer.size() == ReliableChannel::kAckEveryPackets; }, 100, 0.0));
    sent = pair.server.GetDatagramsSent();
    pair.server.Update(0.0);
    EXPECT_EQ(pair.server.GetDatagramsSent(), sent + 1);
    pair.client.PollInto(received);
    EXPECT_EQ(clientChannel->GetUnackedReliableCount(), 0);
}

TEST(UdpTransportTest, SendFailuresAreCountedAndTheFirstIsLogged) {
    test::LogCapture log;
    UdpTransport server;
    server.SetServerIdentity(ServerIdentity::Generate());
    ASSERT_TRUE(server.Listen(0));
    // Hellos from the broadcast address: each reply goes to a broadcast
    // without SO_BROADCAST, which the system refuses.
    const Bytes hello = Datagram(1, 70);
    std::vector<ReceivedPacket> out;
    server.HandleDatagram(0xFFFFFFFFu, 9, hello.data(), hello.size(), out);
    server.HandleDatagram(0xFFFFFFFFu, 9, hello.data(), hello.size(), out);
    EXPECT_EQ(server.GetSendFailures(), 2u);
    EXPECT_EQ(server.GetDatagramsSent(), 0u);
    EXPECT_NE(server.GetLastOsError(), 0);
    EXPECT_EQ(std::count_if(log.Lines().begin(), log.Lines().end(),
                            [](const test::LogCapture::Line& l) { return l.message.starts_with("sendto failed (OS error "); }),
              1);
    EXPECT_TRUE(log.Has(fmt::format("sendto failed (OS error {}); that datagram is dropped. Further failures are only "
                                    "counted (net.status sendFailures)",
                                    server.GetLastOsError())));
}

TEST(UdpTransportTest, ConnectFailsWhenTheFirstHelloCannotBeSent) {
    test::LogCapture log;
    UdpTransport client;
    // Broadcast without SO_BROADCAST: the system refuses the hello.
    EXPECT_FALSE(client.Connect("255.255.255.255", 9));
    EXPECT_TRUE(log.Has(fmt::format("UDP transport: cannot send to 255.255.255.255:9 (OS error {})", EACCES)));
    EXPECT_FALSE(client.IsOpen());
    EXPECT_EQ(client.GetPeerCount(), 0u);
    client.Update(1.0);
    EXPECT_EQ(client.GetSendFailures(), 1u) << "no more hellos after the failed start";
    // The next attempt starts over: its server is connection 1 again.
    LoopbackPair pair;
    ASSERT_TRUE(pair.Start());
    ASSERT_TRUE(client.Connect("127.0.0.1", pair.port));
    EXPECT_NE(client.FindPeer(1), nullptr);
}

TEST(UdpTransportTest, ConnectionIdsComeOutNewestFirstAndRestartAfterDisconnect) {
    test::LogCapture log;
    UdpTransport transport;
    EXPECT_EQ(transport.PopNewConnection(), kNoConnection);
    EXPECT_EQ(transport.PopDisconnection(), kNoConnection);
    transport.ClosePeer(77);
    transport.ClosePeer(78);
    EXPECT_EQ(transport.PopDisconnection(), 78u);
    EXPECT_EQ(transport.PopDisconnection(), 77u);
    EXPECT_EQ(transport.PopDisconnection(), kNoConnection);

    LoopbackPair pair;
    ASSERT_TRUE(pair.Start());
    ASSERT_EQ(pair.Connect(), 1u);
    const Bytes message = {3};
    ASSERT_TRUE(pair.server.Send(1, message.data(), message.size(), true));
    pair.server.ClosePeer(1);
    EXPECT_TRUE(log.Contains("Peer 1 channel closing: rtt "));
    EXPECT_TRUE(pair.server.GetPeerStats().empty());
    pair.client.Disconnect();
    EXPECT_TRUE(log.Has("UDP transport disconnected"));
    ASSERT_TRUE(pair.client.Connect("127.0.0.1", pair.port));
    EXPECT_NE(pair.client.FindPeer(1), nullptr);
    EXPECT_EQ(pair.Connect(), 2u);  // a fresh peer on the server, id 1 again on the client
    EXPECT_FALSE(pair.client.Connect("no-such-host.invalid", 1));
    EXPECT_TRUE(log.Has("UDP transport: cannot resolve 'no-such-host.invalid' to an IPv4 address"));
}

TEST(UdpTransportTest, ReliableMessagesSurviveSimulatedLossLatencyAndJitter) {
    test::LogCapture log;
    LoopbackPair pair;
    ASSERT_TRUE(pair.Start());
    ASSERT_EQ(pair.Connect(), 1u);
    pair.client.SetSimulatedConditions(0.2f, 100.0f, 30.0f);
    pair.server.SetSimulatedConditions(0.2f, 100.0f, 30.0f);
    EXPECT_TRUE(log.Has(
        "SIMULATED network conditions on this transport's outbound datagrams: loss 20.0%, latency 100 ms +/- 30 ms"));
    std::vector<Bytes> sent;
    for (std::uint8_t i = 0; i < 120; ++i) {
        sent.push_back(Pattern(i % 7 == 0 ? 3000 : 40 + i, i));
        (void)pair.client.Send(1, sent.back().data(), sent.back().size(), true);
        const Bytes noise = {0xFF, i};
        (void)pair.client.Send(1, noise.data(), noise.size(), false);
        pair.Step();
    }
    std::vector<Bytes> reliable;
    ASSERT_TRUE(pair.RunUntil(
        [&] {
            reliable.clear();
            for (const ReceivedPacket& p : pair.atServer) {
                if (p.data.size() != 2 || p.data[0] != 0xFF) {
                    reliable.push_back(p.data);
                }
            }
            return reliable.size() >= sent.size();
        },
        5000));
    EXPECT_EQ(reliable, sent);
    EXPECT_GT(pair.client.GetSimulatedDrops(), 0u);
    EXPECT_GT(pair.client.GetTotalResends(), 0u);
    const std::vector<PeerStats> stats = pair.client.GetPeerStats();
    ASSERT_EQ(stats.size(), 1u);
    EXPECT_EQ(stats[0].connectionId, 1u);
    EXPECT_GT(stats[0].rttMs, 100.0f);

    // Disconnect sends what is still held at once.
    (void)pair.client.Send(1, sent[0].data(), sent[0].size(), false);
    const std::uint64_t before = pair.client.GetDatagramsSent();
    const std::size_t held = pair.client.HeldDatagramCount();
    pair.client.Disconnect();
    EXPECT_EQ(pair.client.HeldDatagramCount(), 0u);
    EXPECT_EQ(pair.client.GetDatagramsSent(), before + held);
}

// Stands between a client and a server: what reaches one side is sent on
// from the other, except the first handshake, which is lost on the way.
struct HandshakeEatingRelay {
    UdpSocket towardClient;  // the client's "server"
    UdpSocket towardServer;  // the server's "client"
    std::uint16_t serverPort = 0;
    std::uint32_t clientAddress = 0;
    std::uint16_t clientPort = 0;
    int handshakesSeen = 0;

    explicit HandshakeEatingRelay(std::uint16_t server) : serverPort(server) {
        EXPECT_TRUE(towardClient.Open() && towardClient.Bind(0));
        EXPECT_TRUE(towardServer.Open() && towardServer.Bind(0));
    }
    std::uint16_t Port() const { return towardClient.LocalPort().value_or(0); }
    void Pump() {
        std::uint8_t buffer[2048];
        int error = 0;
        while (const auto info = towardClient.Receive(buffer, sizeof buffer)) {
            clientAddress = info->address;
            clientPort = info->port;
            if (info->size > 5 && buffer[5] == 3 && handshakesSeen++ == 0) {
                continue;
            }
            (void)towardServer.SendTo(kLoopback, serverPort, buffer, info->size, error);
        }
        while (const auto info = towardServer.Receive(buffer, sizeof buffer)) {
            (void)towardClient.SendTo(clientAddress, clientPort, buffer, info->size, error);
        }
    }
};

// A handshake lost on the way is sent again until the server answers; a
// client that sent it once waited for its connection to time out.
TEST(UdpTransportTest, AHandshakeLostOnTheWayIsSentAgainUntilTheServerAnswers) {
    UdpTransport server;
    server.SetServerIdentity(ServerIdentity::Generate());
    ASSERT_TRUE(server.Listen(0));
    HandshakeEatingRelay relay(server.GetLocalPort());
    UdpTransport client;
    ASSERT_TRUE(client.Connect("127.0.0.1", relay.Port()));
    const Bytes hello = Pattern(50, 1);
    bool queued = false;
    std::vector<ReceivedPacket> atServer;
    std::vector<ReceivedPacket> atClient;
    std::uint32_t connection = kNoConnection;
    const auto step = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        client.Update(0.01);
        server.Update(0.01);
        relay.Pump();
        server.PollInto(atServer);
        client.PollInto(atClient);
    };
    for (int i = 0; i < 400 && atServer.empty(); ++i) {
        step();
        if (!queued && client.FindPeer(1)->session.established) {
            queued = client.Send(1, hello.data(), hello.size(), true);
        }
        if (connection == kNoConnection) {
            connection = server.PopNewConnection();
        }
    }
    EXPECT_GE(relay.handshakesSeen, 2);
    EXPECT_EQ(connection, 1u);
    ASSERT_EQ(atServer.size(), 1u);
    EXPECT_EQ(atServer[0].data, hello);
    // Once the server's acknowledgement arrived the client stops repeating it.
    for (int i = 0; i < 50; ++i) {
        step();
    }
    const int seen = relay.handshakesSeen;
    for (int i = 0; i < 100; ++i) {
        client.Update(0.01);
        relay.Pump();
        client.PollInto(atClient);
    }
    EXPECT_EQ(relay.handshakesSeen, seen);
}

// The resend total feeds a counter that must never fall: a channel's
// resends stay in it after its peer is closed or the transport disconnects.
TEST(UdpTransportTest, TotalsKeepTheCountsOfClosedChannels) {
    LoopbackPair pair;
    ASSERT_TRUE(pair.Start());
    const std::uint32_t id = pair.Connect();
    ASSERT_EQ(id, 1u);
    pair.server.SetSimulatedConditions(0.5f, 0.0f, 0.0f);
    for (std::uint8_t i = 0; i < 40; ++i) {
        const Bytes message = Pattern(60, i);
        (void)pair.server.Send(id, message.data(), message.size(), true);
        pair.Step();
    }
    ASSERT_TRUE(pair.RunUntil([&] { return pair.atClient.size() >= 40; }, 5000));
    const std::uint64_t resends = pair.server.GetTotalResends();
    ASSERT_GT(resends, 0u);
    EXPECT_EQ(pair.server.GetPeerStats().at(0).resends, resends);

    pair.server.ClosePeer(id);
    EXPECT_TRUE(pair.server.GetPeerStats().empty());
    EXPECT_EQ(pair.server.GetTotalResends(), resends);
    pair.server.Disconnect();
    EXPECT_EQ(pair.server.GetTotalResends(), resends);
}

// The server runs in a child process and echoes every message back reliably.
TEST(UdpTransportTest, TwoProcessesExchangeMessages) {
    const ServerIdentity identity = ServerIdentity::Generate();
    int portPipe[2];
    ASSERT_EQ(::pipe(portPipe), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(portPipe[0]);
        UdpTransport server;
        server.SetServerIdentity(identity);
        std::uint16_t port = server.Listen(0) ? server.GetLocalPort() : 0;
        (void)!::write(portPipe[1], &port, sizeof port);
        ::close(portPipe[1]);
        const auto start = std::chrono::steady_clock::now();
        auto last = start;
        bool quit = false;
        while (!quit && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
            const auto now = std::chrono::steady_clock::now();
            server.Update(std::chrono::duration<double>(now - last).count());
            last = now;
            (void)server.PopNewConnection();
            for (const ReceivedPacket& packet : server.Poll()) {
                quit = quit || packet.data == Bytes{'q'};
                (void)server.Send(packet.connectionId, packet.data.data(), packet.data.size(), true);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Let the last acknowledgements out before leaving.
        for (int i = 0; i < 50; ++i) {
            server.Update(0.01);
            (void)server.Poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ::_exit(quit ? 0 : 3);
    }
    ::close(portPipe[1]);
    std::uint16_t port = 0;
    ASSERT_EQ(::read(portPipe[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
    ::close(portPipe[0]);
    ASSERT_NE(port, 0);

    UdpTransport client;
    client.SetPinnedServerKey(identity.publicKey);
    ASSERT_TRUE(client.Connect("127.0.0.1", port));
    std::vector<Bytes> sent;
    std::vector<Bytes> echoed;
    auto last = std::chrono::steady_clock::now();
    const auto deadline = last + std::chrono::seconds(20);
    while (echoed.size() < 41 && std::chrono::steady_clock::now() < deadline) {
        const auto now = std::chrono::steady_clock::now();
        client.Update(std::chrono::duration<double>(now - last).count());
        last = now;
        const UdpPeer* server = client.FindPeer(1);
        if (server != nullptr && server->session.established && sent.size() < 40) {
            sent.push_back(Pattern(sent.size() % 5 == 0 ? 4000 : 30, static_cast<std::uint8_t>(sent.size())));
            (void)client.Send(1, sent.back().data(), sent.back().size(), true);
            if (sent.size() == 40) {
                sent.push_back(Bytes{'q'});
                (void)client.Send(1, sent.back().data(), sent.back().size(), true);
            }
        }
        for (ReceivedPacket& packet : client.Poll()) {
            echoed.push_back(std::move(packet.data));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (int i = 0; i < 20; ++i) {  // acknowledge the last echoes
        client.Update(0.01);
        (void)client.Poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(echoed, sent);
}

}  // namespace
}  // namespace kavo::net

namespace kavo::net {
namespace {

// Log lines that begin with the text.
std::size_t LinesStartingWith(const test::LogCapture& log, const std::string& text) {
    return static_cast<std::size_t>(std::count_if(log.Lines().begin(), log.Lines().end(), [&](const auto& line) {
        return line.message.starts_with(text);
    }));
}

// A server transport and a scripted client recording what it sends.
struct RecordedSession {
    UdpTransport server;
    std::vector<ReceivedPacket> received;
    std::uint32_t id = kNoConnection;

    RecordedSession() {
        server.SetServerIdentity(ServerIdentity::Generate());
        EXPECT_TRUE(server.Listen(0));
    }
    void Pump() {
        for (ReceivedPacket& packet : server.Poll()) {
            received.push_back(std::move(packet));
        }
    }
    // Sends every datagram again, as a recording would.
    void Replay(scripted::ScriptedPeer& peer, const std::vector<scripted::Bytes>& datagrams) {
        for (const scripted::Bytes& datagram : datagrams) {
            peer.Send(datagram);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Pump();
    }
};

TEST(UdpTransportTest, AReplayedHandshakeNeitherReplacesTheSessionNorOpensItsRecordingAgain) {
    test::LogCapture log;
    RecordedSession s;
    scripted::ScriptedPeer client(s.server.GetLocalPort());
    ASSERT_TRUE(client.Handshake([&] { s.Pump(); }));
    for (int i = 0; i < 500 && s.id == kNoConnection; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        s.Pump();
        s.id = s.server.PopNewConnection();
    }
    ASSERT_EQ(s.id, 1u);
    for (std::uint8_t i = 0; i < 3; ++i) {
        client.SendMessages({{'m', i}}, true);
    }
    const std::vector<scripted::Bytes> recording = client.sent;  // hellos, the handshake, the data
    s.Replay(client, {});
    ASSERT_EQ(s.received.size(), 3u);
    const std::string from = fmt::format("Handshake from 127.0.0.1:{} ", client.port);

    // While connected: the copies are ignored, and said so once a second.
    const std::uint64_t rejected = s.server.GetRejectedDatagrams();
    s.Replay(client, std::vector<scripted::Bytes>(20, client.handshake));
    EXPECT_EQ(s.server.PopNewConnection(), kNoConnection);
    EXPECT_EQ(s.server.PopDisconnection(), kNoConnection);
    EXPECT_EQ(s.server.GetPeerCount(), 1u);
    EXPECT_EQ(s.server.GetRejectedDatagrams(), rejected);
    EXPECT_EQ(LinesStartingWith(log, from), 1u);
    EXPECT_TRUE(log.Has(from + "ignored: it repeats the one that made connection 1's session"));
    s.server.Update(1.0);
    s.Replay(client, {client.handshake});
    EXPECT_TRUE(log.Has(from + "ignored: it repeats the one that made connection 1's session (19 more refused or "
                               "ignored since the last line)"));
    // The session goes on where it was: the recorded data is old to it.
    s.Replay(client, recording);
    EXPECT_EQ(s.received.size(), 3u);
    client.SendMessages({{'n'}}, true);
    s.Replay(client, {});
    ASSERT_EQ(s.received.size(), 4u);
    EXPECT_EQ(s.received.back().connectionId, 1u);

    // The client quits; its handshake and data replayed make no session.
    s.server.ClosePeer(1);
    EXPECT_EQ(s.server.PopDisconnection(), 1u);
    s.server.Update(1.0);
    s.Replay(client, recording);
    EXPECT_EQ(s.server.PopNewConnection(), kNoConnection);
    EXPECT_EQ(s.server.GetPeerCount(), 0u);
    EXPECT_EQ(s.received.size(), 4u);
    EXPECT_TRUE(log.Contains(from + "refused: it replays a handshake already used"));

    // Once its cookie has expired the replay is refused on that alone, and
    // the handshake is no longer remembered.
    s.server.Update(kCookieLifetimeSeconds);
    EXPECT_EQ(s.server.GetRecentHandshakeCount(), 0u);
    const std::uint64_t before = s.server.GetRejectedDatagrams();
    s.Replay(client, {client.handshake});
    EXPECT_EQ(s.server.GetRejectedDatagrams(), before + 1);
    EXPECT_EQ(s.server.GetPeerCount(), 0u);
}

TEST(UdpTransportTest, APeerThatLetsTooManyReliableMessagesWaitIsDroppedWithALine) {
    test::LogCapture log;
    LoopbackPair pair;
    ASSERT_TRUE(pair.Start());
    const std::uint32_t id = pair.Connect();
    ASSERT_EQ(id, 1u);
    // The client stops reading: nothing the server sends is acknowledged.
    const Bytes message = Pattern(10, 1);
    for (std::size_t i = 0; i < ReliableChannel::kMaxQueuedReliable; ++i) {
        ASSERT_TRUE(pair.server.Send(id, message.data(), message.size(), true)) << i;
        if (i % 512 == 0) {
            pair.server.Update(0.2);  // every resend comes due; each frame walks only those
        }
    }
    EXPECT_FALSE(pair.server.Send(id, message.data(), message.size(), true));
    EXPECT_TRUE(log.Has(fmt::format("Peer 1 (127.0.0.1:{}) dropped: {} reliable messages ({} bytes) wait for its "
                                    "acknowledgement (limit {} messages, {} bytes)",
                                    pair.client.GetLocalPort(), ReliableChannel::kMaxQueuedReliable,
                                    ReliableChannel::kMaxQueuedReliable * message.size(),
                                    ReliableChannel::kMaxQueuedReliable, ReliableChannel::kMaxQueuedReliableBytes)));
    EXPECT_EQ(pair.server.PopDisconnection(), id);
    EXPECT_EQ(pair.server.FindPeer(id), nullptr);
    EXPECT_FALSE(pair.server.Send(id, message.data(), message.size(), true));
}

// A flood from one source neither makes the system drop a player's
// datagrams nor spends the poll's work: the socket's buffer holds a frame's
// burst, and the source's datagrams past its share of a poll are dropped
// unread (here hellos, each of which would cost a reply).
TEST(UdpTransportTest, AFloodFromOneSourceLeavesAPlayersMessagesThrough) {
    LoopbackPair pair;
    ASSERT_TRUE(pair.Start());
    ASSERT_NE(pair.Connect(), kNoConnection);
    pair.atServer.clear();
    UdpSocket flood;
    ASSERT_TRUE(flood.Open());
    ASSERT_TRUE(flood.Bind(0, scripted::LoopbackAddress(0, 0, 2)));
    const Bytes hello = Datagram(1, UdpTransport::kHelloBytes);
    constexpr int kRounds = 10;
    constexpr int kBurst = 3000;  // a 50,000-a-second flood's share of a 60 ms frame
    constexpr int kMessagesPerRound = 10;
    std::vector<Bytes> sent;
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kBurst; ++i) {
            int error = 0;
            (void)flood.SendTo(kLoopback, pair.port, hello.data(), hello.size(), error);
            if (i % (kBurst / kMessagesPerRound) == kBurst / kMessagesPerRound / 2) {
                sent.push_back(Pattern(20, static_cast<std::uint8_t>(sent.size())));
                ASSERT_TRUE(pair.client.Send(1, sent.back().data(), sent.back().size(), false));
            }
        }
        const std::uint64_t before = pair.server.GetDatagramsSent();
        pair.Step();
        // The replies of one poll: the flood's share, and the player's acknowledgements.
        EXPECT_LE(pair.server.GetDatagramsSent() - before, UdpTransport::kMaxPollDatagramsPerSource + kMessagesPerRound);
        std::uint8_t buffer[128];
        while (flood.Receive(buffer, sizeof buffer)) {
        }
    }
    ASSERT_EQ(pair.atServer.size(), sent.size());
    EXPECT_TRUE(Payloads(pair.atServer) == sent);
    EXPECT_GE(pair.server.GetSourceShareDrops(), static_cast<std::uint64_t>(kRounds) *
                                                     (kBurst - UdpTransport::kMaxPollDatagramsPerSource));
}

// One host, or one network, takes only its share of the table of recent
// handshakes (kept to refuse replays): a host that joins and leaves over and
// over is refused past its share, and its /24 past the subnet's, while
// another network still gets in.
TEST(UdpTransportTest, OneHostOrNetworkTakesOnlyItsShareOfRecentHandshakes) {
    test::LogCapture log;
    UdpTransport server;
    ASSERT_TRUE(server.Listen(0));
    // One handshake from `address` that joins and leaves at once; true when it was taken.
    const auto joinAndLeave = [&](std::uint32_t address) {
        scripted::ScriptedPeer peer(server.GetLocalPort(), address);
        const std::uint64_t rejected = server.GetRejectedDatagrams();
        EXPECT_TRUE(peer.Handshake([&] { (void)server.Poll(); }));
        for (int i = 0; i < 2000 && server.GetRejectedDatagrams() == rejected; ++i) {
            (void)server.Poll();
            if (const std::uint32_t id = server.PopNewConnection(); id != kNoConnection) {
                server.MarkJoined(id);
                server.ClosePeer(id);
                (void)server.PopDisconnection();
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    };
    const std::uint32_t host = scripted::LoopbackAddress(6, 0, 1);
    for (std::size_t i = 0; i < UdpTransport::kMaxRecentHandshakesPerAddress; ++i) {
        ASSERT_TRUE(joinAndLeave(host)) << i;
    }
    EXPECT_FALSE(joinAndLeave(host));
    EXPECT_TRUE(log.Contains("refused: 64 handshakes from this address lately (limit)"));

    server.Update(1.0);  // a new second for the refusal's line
    const std::size_t perSubnet = UdpTransport::kMaxRecentHandshakesPerSubnet;
    for (std::size_t i = UdpTransport::kMaxRecentHandshakesPerAddress; i < perSubnet; ++i) {
        const auto neighbour = static_cast<std::uint8_t>(2 + i / UdpTransport::kMaxRecentHandshakesPerAddress);
        ASSERT_TRUE(joinAndLeave(scripted::LoopbackAddress(6, 0, neighbour))) << i;
    }
    EXPECT_FALSE(joinAndLeave(scripted::LoopbackAddress(6, 0, 200)));
    EXPECT_TRUE(log.Contains("refused: 256 handshakes from this /24 subnet lately (limit)"));
    EXPECT_TRUE(joinAndLeave(scripted::LoopbackAddress(6, 1, 1)));
    EXPECT_EQ(server.GetRecentHandshakeCount(), perSubnet + 1);

    // The shares come back as the handshakes age out.
    server.Update(kCookieLifetimeSeconds + 1.0);
    EXPECT_EQ(server.GetRecentHandshakeCount(), 0u);
    EXPECT_TRUE(joinAndLeave(host));
}

// A peer that stops answering is sent probes ever further apart instead of
// every resend round of all it has not acknowledged, and no unreliable
// messages; once it answers again every reliable message arrives, in order.
TEST(UdpTransportTest, APeerThatGoesSilentIsSentLittleUntilItAnswers) {
    LoopbackPair pair;
    ASSERT_TRUE(pair.Start());
    const std::uint32_t id = pair.Connect();
    ASSERT_NE(id, kNoConnection);
    const UdpPeer* peer = pair.server.FindPeer(id);
    ASSERT_NE(peer, nullptr);
    const std::uint64_t start = peer->bytesSent;
    // The client stops: it reads and acknowledges nothing for a 10 s
    // time-out, while the server sends it a reliable update and an
    // unreliable state every tick.
    constexpr int kTicks = 300;
    std::vector<Bytes> reliable;
    std::uint64_t handedIn = 0;
    std::uint64_t halfway = 0;
    for (int tick = 0; tick < kTicks; ++tick) {
        reliable.push_back(Pattern(200, static_cast<std::uint8_t>(tick)));
        const Bytes state = Pattern(201, static_cast<std::uint8_t>(tick));
        ASSERT_TRUE(pair.server.Send(id, reliable.back().data(), reliable.back().size(), true)) << tick;
        (void)pair.server.Send(id, state.data(), state.size(), false);
        handedIn += reliable.back().size() + state.size();
        pair.server.Update(1.0 / 30.0);
        (void)pair.server.Poll();
        if (tick == kTicks / 2) {
            halfway = peer->bytesSent;
        }
    }
    // Less than one copy of what it was handed, and in the second half only
    // the probes (one packet 4 s apart by then).
    EXPECT_LT(peer->bytesSent - start, handedIn);
    EXPECT_LE(peer->bytesSent - halfway, 2 * UdpTransport::kMaxDatagram);
    EXPECT_GT(pair.server.GetSilentPeerDrops(), 0u);

    ASSERT_TRUE(pair.RunUntil(
        [&] {
            return std::count_if(pair.atClient.begin(), pair.atClient.end(),
                                 [](const ReceivedPacket& p) { return p.data.size() == 200; }) == kTicks;
        },
        3000));
    std::vector<Bytes> got;
    for (const ReceivedPacket& p : pair.atClient) {
        if (p.data.size() == 200) {
            got.push_back(p.data);
        }
    }
    EXPECT_EQ(got, reliable);
}

}  // namespace
}  // namespace kavo::net
