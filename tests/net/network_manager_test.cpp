/*
 * Drives a network manager through joining, time-outs, reconnects and closing, and checks the
 * bytes it sends, the events it publishes and the lines it logs. Up to the last test no real
 * network is involved: a test queues peers, messages or losses on a fake transport, and the next
 * Update consumes them. Update's argument is the time step in seconds, so expected results follow
 * from the sum of the steps taken so far. The last test repeats the joining path over real UDP
 * sockets on loopback addresses.
 */
#include "engine/net/network_manager.h"

#include <gtest/gtest.h>

#include "engine/core/event_bus.h"
#include "engine/net/net_events.h"
#include "tests/common/log_capture.h"
#include "engine/net/transport/udp_transport.h"
#include "tests/net/fake_transport.h"
#include "tests/net/scripted_peer.h"

namespace kavo::net {
namespace {

using fake::Bytes;
using fake::FakeTransport;

// Records the manager's events while alive.
struct EventLog {
    std::vector<NetConnectedEvent> connected;
    std::vector<NetDisconnectedEvent> disconnected;
    std::vector<NetReconnectEvent> reconnect;
    std::vector<std::uint64_t> subscriptions;

    // The handlers capture this, so the object must stay where it was built. The bus is
    // process-wide and outlives the log, which is why the ids are kept: a subscription left behind
    // would write into destroyed vectors when a later test publishes.
    EventLog() {
        core::EventBus& bus = core::EventBus::Get();
        subscriptions.push_back(bus.Subscribe<NetConnectedEvent>([this](const auto& e) { connected.push_back(e); }));
        subscriptions.push_back(
            bus.Subscribe<NetDisconnectedEvent>([this](const auto& e) { disconnected.push_back(e); }));
        subscriptions.push_back(bus.Subscribe<NetReconnectEvent>([this](const auto& e) { reconnect.push_back(e); }));
    }
    ~EventLog() {
        for (const std::uint64_t id : subscriptions) {
            core::EventBus::Get().Unsubscribe(id);
        }
    }
};

// Builds the raw wire form: one type byte, then the sequence and the payload size as two bytes
// each, low byte first, then the payload. Message(6, 258) gives {6, 2, 1, 0, 0}, since 258 is 2 +
// 1 * 256.
Bytes Message(std::uint8_t type, std::uint16_t sequence = 0, Bytes payload = {}) {
    Bytes bytes = {type, std::uint8_t(sequence), std::uint8_t(sequence >> 8), std::uint8_t(payload.size()),
                   std::uint8_t(payload.size() >> 8)};
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

// Types are written as plain numbers here, so these tests also pin the wire values: 0 asks to
// connect, 1 accepts, 2 denies, 3 disconnects, 6 is a ping, 7 a pong and 9 a game message.
const Bytes kConnect = Message(0);

// A manager on a fake transport the test drives.
struct OnFakeTransport {
    FakeTransport* transport = nullptr;
    NetworkManager manager;

    // The manager takes ownership of the transport, so the raw pointer is fetched before the move.
    // It is what the tests use to queue input and read back sends while the manager holds the
    // object.
    explicit OnFakeTransport(const NetworkConfig& config) {
        auto owned = std::make_unique<FakeTransport>();
        transport = owned.get();
        manager.Initialize(config, std::move(owned));
    }
};

struct Server : OnFakeTransport {
    // EXPECT is used because gtest's ASSERT macros return from the enclosing function with a
    // value-less return and cannot be used in a constructor.
    explicit Server(NetworkConfig config = {}) : OnFakeTransport(config) { EXPECT_TRUE(manager.StartServer(27015)); }
    // A transport peer that then asks to connect.
    void Join(std::uint32_t id) {
        // One Update handles both the new peer and its Connect, so the peer is already pending
        // when its message is read. Each join also moves the clock by 0.5 s, which the timing
        // tests count in: after three joins it stands at 1.5 s.
        transport->newConnections.push_back(id);
        transport->Deliver(id, kConnect);
        manager.Update(0.5);
    }
};

struct Client : OnFakeTransport {
    explicit Client(NetworkConfig config = {}) : OnFakeTransport(config) {
        EXPECT_TRUE(manager.Connect("example.host", 7777));
    }
    // The server is connection 1 on the client's side. The single payload byte is the player id
    // the server assigns, 3 unless a test passes another.
    void Accept(Bytes payload = {3}) {
        transport->Deliver(1, Message(1, 0, std::move(payload)));
        manager.Update(0.01);
    }
};

TEST(NetworkManagerTest, ServerAcceptsUpToItsLimitAndDeniesTheRest) {
    // The log and event recorders are declared before the server because its constructor already
    // initializes and starts the manager; later ones would miss those lines.
    test::LogCapture log;
    EventLog events;
    NetworkConfig config;
    config.maxConnections = 2;
    Server server(config);
    EXPECT_TRUE(log.Has("NetworkManager initialized (maxConnections=2, tickRate=30)"));
    EXPECT_TRUE(log.Has("Server started on port 27015"));
    EXPECT_EQ(server.manager.GetLocalPlayerId(), 0);
    server.Join(1);
    server.Join(2);
    // This peer never sends Connect: with both places taken it is denied and closed as soon as it
    // appears, and never enters the table.
    server.transport->newConnections.push_back(3);
    server.manager.Update(0.01);
    EXPECT_TRUE(log.Has("New connection pending: 1"));
    EXPECT_TRUE(log.Has("Connection accepted: connID=1, playerID=1"));
    EXPECT_TRUE(log.Has("Peer 3 rejected: server full"));
    // Type 1, sequence 0, payload size 1, then the player id. The server itself holds id 0, so
    // joiners are numbered from 1.
    EXPECT_EQ(server.transport->SentTo(1).front(), (Bytes{1, 0, 0, 1, 0, 1}));
    EXPECT_EQ(server.transport->SentTo(2).front(), (Bytes{1, 0, 0, 1, 0, 2}));
    EXPECT_EQ(server.transport->SentTo(3), std::vector<Bytes>{(Bytes{2, 0, 0, 0, 0})});
    EXPECT_FALSE(server.transport->sent.back().reliable);
    EXPECT_EQ(server.transport->closed, std::vector<std::uint32_t>{3});
    EXPECT_EQ(server.manager.GetConnectedCount(), 2u);
    EXPECT_EQ(server.manager.GetConnectionState(3), ConnectionState::None);
    ASSERT_EQ(events.connected.size(), 2u);
    EXPECT_EQ(events.connected[1].playerId, 2);

    // A late Connect from a peer the table never saw, with the table full.
    server.transport->Deliver(9, kConnect);
    server.manager.Update(0.01);
    EXPECT_TRUE(log.Has("Connection request from 9 rejected: server full"));
}

TEST(NetworkManagerTest, UpdateAndBroadcastHandTheirSendsOverInOneBatchEach) {
    Server server;
    server.Join(1);
    server.Join(2);
    server.Join(3);
    // Copies the sends made after a given index, so each step below is judged without the traffic
    // of the joins before it.
    const auto sendsSince = [&](std::size_t from) {
        return std::vector<FakeTransport::Sent>(server.transport->sent.begin() + static_cast<std::ptrdiff_t>(from),
                                                server.transport->sent.end());
    };
    // Each send must have happened at depth 1, inside exactly one open batch, and that batch must
    // be closed again. The ended count may have grown by one only, so splitting the sends over two
    // batches fails as well.
    const auto inOneBatch = [&](const std::vector<FakeTransport::Sent>& sends, int endedBefore) {
        for (const FakeTransport::Sent& s : sends) {
            EXPECT_EQ(s.batchDepth, 1);
        }
        EXPECT_EQ(server.transport->batchDepth, 0);
        EXPECT_EQ(server.transport->batchesEnded, endedBefore + 1);
    };

    // An update's replies (pongs to three pings, then the ping round) leave together.
    for (std::uint32_t id = 1; id <= 3; ++id) {
        server.transport->Deliver(id, Message(6, static_cast<std::uint16_t>(id)));
    }
    std::size_t from = server.transport->sent.size();
    int ended = server.transport->batchesEnded;
    // The clock goes from 1.5 s to 2.5 s, which makes exactly one ping round due. A longer step
    // could change the count of six below.
    server.manager.Update(1.0);
    const std::vector<FakeTransport::Sent> replies = sendsSince(from);
    EXPECT_EQ(replies.size(), 6u);  // three pongs and three pings
    inOneBatch(replies, ended);

    // A broadcast to three connections: one batch.
    from = server.transport->sent.size();
    ended = server.transport->batchesEnded;
    NetMessage game(MessageType::Game, 0);
    server.manager.Broadcast(game, true);
    const std::vector<FakeTransport::Sent> broadcast = sendsSince(from);
    EXPECT_EQ(broadcast.size(), 3u);
    inOneBatch(broadcast, ended);

    // A caller's scope around both nests them into its own.
    from = server.transport->sent.size();
    ended = server.transport->batchesEnded;
    {
        NetworkManager::SendBatchScope scope(server.manager);
        server.manager.Broadcast(game, false);
        server.manager.SendTo(2, game, true);
        EXPECT_EQ(server.transport->batchesEnded, ended);
    }
    // The broadcast opens a batch of its own inside the caller's, so its sends may be recorded
    // deeper than 1; only being outside any batch would be wrong.
    for (const FakeTransport::Sent& s : sendsSince(from)) {
        EXPECT_GE(s.batchDepth, 1);
    }
    EXPECT_EQ(sendsSince(from).size(), 4u);
    // Closing the inner batch left the count alone, as checked inside the block; the end of the
    // outer scope raises it once.
    EXPECT_EQ(server.transport->batchesEnded, ended + 1);
    EXPECT_EQ(server.transport->batchDepth, 0);
}

TEST(NetworkManagerTest, RepeatedConnectGetsTheSameAcceptAtMostOncePerResendIntervalAndNoNewPlayer) {
    EventLog events;
    Server server;
    server.Join(1);
    // A flood of repeats within the interval is answered by nothing...
    for (int i = 0; i < 100; ++i) {
        server.transport->Deliver(1, kConnect);
    }
    // The first Accept left during the join, so this stops 0.01 s short of the interval and the
    // 100 repeats must go unanswered. The next Update supplies the missing 0.01 s.
    server.manager.Update(NetworkManager::kRepeatAnswerInterval - 0.01);
    // Pings go to the same connection over the same list, so the sends are filtered by type as
    // well as by receiver.
    const auto accepts = [&] {
        std::vector<Bytes> out;
        for (const auto& s : server.transport->sent) {
            if (s.connection == 1 && s.data[0] == 1) {
                EXPECT_TRUE(s.reliable);
                out.push_back(s.data);
            }
        }
        return out;
    };
    EXPECT_EQ(accepts().size(), 1u);
    // ...and once it has passed, by the same Accept once.
    for (int i = 0; i < 100; ++i) {
        server.transport->Deliver(1, kConnect);
    }
    server.manager.Update(0.01);
    const std::vector<Bytes> sent = accepts();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], sent[1]);
    EXPECT_EQ(events.connected.size(), 1u);
    // The next joiner gets id 2, which shows that the 200 repeated requests used up no player ids.
    server.Join(2);
    EXPECT_EQ(server.transport->SentTo(2).front(), (Bytes{1, 0, 0, 1, 0, 2}));
}

TEST(NetworkManagerTest, PlayerIdsSkipTheOnesInUse) {
    test::LogCapture log;
    NetworkConfig config;
    // More places than player ids, so the ids run out first: 0 is the server and 255 means no
    // player, which leaves 1 to 254. The 255th peer is therefore denied although the connection
    // limit has room.
    config.maxConnections = 300;
    // Zero turns time-outs off. 254 joins at 0.5 s each take 127 s, far beyond the default 10 s of
    // silence, so the early peers would otherwise drop out and free their ids.
    config.timeoutSeconds = 0.0f;  // the joins take longer than a time-out
    Server server(config);
    for (std::uint32_t id = 1; id <= 254; ++id) {
        server.Join(id);
    }
    EXPECT_EQ(server.transport->SentTo(254).front(), (Bytes{1, 0, 0, 1, 0, 254}));
    server.Join(255);  // every id 1..254 is held
    EXPECT_EQ(server.transport->SentTo(255), std::vector<Bytes>{(Bytes{2, 0, 0, 0, 0})});
    EXPECT_TRUE(log.Has("Connection request from 255 rejected: server full"));
    server.transport->Deliver(5, Message(3));  // player 5 leaves
    server.manager.Update(0.01);
    // Id 5 is the only free one, so the search must come back round to it instead of counting on
    // past 254.
    server.Join(256);
    EXPECT_EQ(server.transport->SentTo(256).front(), (Bytes{1, 0, 0, 1, 0, 5}));
}

TEST(NetworkManagerTest, HandlersHearOnlyConnectedPeers) {
    Server server;
    std::vector<std::pair<std::uint32_t, Bytes>> heard;
    // Registering a second handler for the same type replaces the first, so this one must never
    // run.
    server.manager.RegisterHandler(MessageType::Game, [&](std::uint32_t, const NetMessage&) { FAIL(); });
    server.manager.RegisterHandler(MessageType::Game, [&](std::uint32_t sender, const NetMessage& message) {
        heard.emplace_back(sender, message.payload);
    });
    server.manager.RegisterHandler(12, [&](std::uint32_t sender, const NetMessage&) { heard.emplace_back(sender, Bytes{12}); });
    server.transport->newConnections.push_back(1);
    server.transport->Deliver(1, Message(9, 0, {7}));   // pending: not heard
    server.transport->Deliver(4, Message(9, 0, {8}));   // unknown sender: not heard
    server.transport->Deliver(1, Bytes{9, 0, 0, 0});    // short: dropped uncounted
    server.manager.Update(0.01);
    EXPECT_TRUE(heard.empty());
    // The game messages from the pending and the unknown peer count as received although no
    // handler hears them; the four-byte one is shorter than the five-byte header and does not
    // count.
    EXPECT_EQ(server.manager.GetMessagesReceived(), 2u);
    server.transport->Deliver(1, kConnect);
    server.transport->Deliver(1, Message(9, 0, {7}));
    server.transport->Deliver(1, Message(12));
    server.transport->Deliver(1, Message(13));  // no handler: dropped
    server.manager.Update(0.01);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0], (std::pair<std::uint32_t, Bytes>{1, {7}}));
    EXPECT_EQ(heard[1].second, Bytes{12});
    // Two from before plus Connect, 9, 12 and 13 make six. The count for type 9 includes the two
    // that nobody heard, while type 12 adds to the total but its own counter reads 0.
    EXPECT_EQ(server.manager.GetMessagesReceived(), 6u);
    EXPECT_EQ(server.manager.GetReceivedByType(9), 3u);
    EXPECT_EQ(server.manager.GetReceivedByType(12), 0u);
    EXPECT_EQ(server.manager.GetReceivedByType(0), 1u);
}

TEST(NetworkManagerTest, SilentConnectionsTimeOutJustAfterTheLimit) {
    test::LogCapture log;
    EventLog events;
    Server server;
    server.Join(1);                                 // last heard at 0.5 s
    server.transport->newConnections.push_back(2);  // never sends Connect
    server.manager.Update(0.0);
    // The clock goes from 0.5 s to 10.5 s, so both peers have been silent for exactly the limit.
    // Only silence longer than the limit drops a connection.
    server.manager.Update(10.0);  // exactly 10 s of silence: kept
    EXPECT_EQ(server.manager.GetConnections().size(), 2u);
    // An eighth of a second is exact in binary, so the sum is free of rounding and lands clearly
    // past the limit.
    server.manager.Update(0.125);
    EXPECT_TRUE(server.manager.GetConnections().empty());
    EXPECT_TRUE(log.Has("Connection 1 (player 1) timed out after 10.0s of silence"));
    // A peer that never completed the handshake has no player id and is logged with 255. It still
    // gets its own disconnect event, hence two events below.
    EXPECT_TRUE(log.Has("Connection 2 (player 255) timed out after 10.0s of silence (handshake never completed)"));
    EXPECT_TRUE(log.Has("Connection 1 (player 1) disconnected: Timed out"));
    ASSERT_EQ(events.disconnected.size(), 2u);
    EXPECT_STREQ(events.disconnected[0].reason, "Timed out");

    NetworkConfig forever;
    forever.timeoutSeconds = 0.0f;
    Server patient(forever);
    patient.Join(1);
    patient.manager.Update(1000.0);
    EXPECT_EQ(patient.manager.GetConnectedCount(), 1u);
}

TEST(NetworkManagerTest, PongsAreTimedAgainstThePingTheyAnswer) {
    Server server;
    server.Join(1);
    // The join used 0.5 s, so the clock now reads 1.49 s, and that is when the first ping is
    // stamped. The second leaves at 2.49 s.
    server.manager.Update(0.99);  // first ping round at 1.0
    server.manager.Update(1.0);   // second at 2.0
    const std::vector<Bytes> sent = server.transport->SentTo(1);
    EXPECT_EQ(sent[sent.size() - 2], (Bytes{6, 0, 0, 0, 0}));
    EXPECT_EQ(sent.back(), (Bytes{6, 1, 0, 0, 0}));
    server.transport->Deliver(1, Message(7, 0));  // answers the first ping
    server.manager.Update(0.5);
    // The pong arrives at 2.99 s and carries counter 0, so it is measured from 1.49 s: 1500 ms.
    // Measured from the newest ping it would read 500 ms.
    EXPECT_NEAR(server.manager.GetConnections()[0].rttMs, 1500.0f, 0.01f);
    // No ping carried counter 9, so there is no send time to measure from and the previous round
    // trip must stay as it was.
    server.transport->Deliver(1, Message(7, 9));  // a ping never sent
    server.manager.Update(0.1);
    EXPECT_NEAR(server.manager.GetConnections()[0].rttMs, 1500.0f, 0.01f);

    // A ping is answered with the same counter, unreliably.
    server.transport->Deliver(1, Message(6, 258));
    server.manager.Update(0.01);
    EXPECT_EQ(server.transport->sent.back().data, (Bytes{7, 2, 1, 0, 0}));
    EXPECT_FALSE(server.transport->sent.back().reliable);
}

TEST(NetworkManagerTest, ClientLearnsItsPlayerIdFromAccept) {
    test::LogCapture log;
    EventLog events;
    Client client;
    EXPECT_TRUE(log.Has("Connecting to example.host:7777"));
    EXPECT_EQ(client.transport->SentTo(1), std::vector<Bytes>{kConnect});
    EXPECT_TRUE(client.transport->sent[0].reliable);
    EXPECT_EQ(client.manager.GetConnectionState(1), ConnectionState::Pending);
    // An Accept without a payload still completes the handshake; the player id then reads 0.
    client.Accept({});
    EXPECT_EQ(client.manager.GetLocalPlayerId(), 0);
    EXPECT_EQ(client.manager.GetSessionGeneration(), 1u);
    EXPECT_EQ(client.manager.GetConnectionState(1), ConnectionState::Connected);
    EXPECT_TRUE(log.Has("Connected to server, assigned playerID=0"));
    ASSERT_EQ(events.connected.size(), 1u);
}

TEST(NetworkManagerTest, ClientReconnectsFiveTimesTwoSecondsApartThenGivesUp) {
    test::LogCapture log;
    EventLog events;
    Client client;
    client.Accept();
    // Makes each later connect call fail at once, so an attempt is used up in the same Update that
    // makes it and no time-out has to pass in between.
    client.transport->connectResult = false;
    client.transport->disconnections.push_back(1);  // the transport lost the server
    client.manager.Update(0.01);
    EXPECT_TRUE(log.Has("Reconnect attempt 1/5 to example.host:7777 in 2.0s"));
    EXPECT_TRUE(client.manager.IsReconnecting());
    // The 2 s wait started when the loss was noticed, so at 1.99 s no attempt may have been made;
    // connects still holds only the original call.
    client.manager.Update(1.99);
    EXPECT_EQ(client.transport->connects, 1);
    for (int attempt = 1; attempt <= 5; ++attempt) {
        client.manager.Update(2.0);
        // The count includes the first connection, so it ends at 6 after five attempts. The fifth
        // failure ends the client at once, without another wait.
        EXPECT_EQ(client.transport->connects, 1 + attempt);
    }
    EXPECT_TRUE(log.Has("Failed to connect to example.host:7777"));
    EXPECT_TRUE(log.Has("Giving up on example.host:7777 after 5 reconnect attempt(s)"));
    EXPECT_FALSE(client.manager.IsRunning());
    EXPECT_EQ(client.manager.GetClientEnd(), ClientEnd::Lost);
    ASSERT_FALSE(events.reconnect.empty());
    EXPECT_EQ(events.reconnect.back().attempt, 5u);
    EXPECT_TRUE(events.reconnect.back().gaveUp);
}

TEST(NetworkManagerTest, ReconnectSucceedsOrStopsAtADeny) {
    test::LogCapture log;
    EventLog events;
    Client client;
    client.Accept();
    client.transport->disconnections.push_back(1);
    client.manager.Update(0.01);
    client.manager.Update(2.0);
    EXPECT_TRUE(log.Has("Connecting to example.host:7777 (reconnect)"));
    client.Accept({4});
    EXPECT_TRUE(log.Has("Reconnected to example.host:7777 on attempt 1/5, assigned playerID=4"));
    // Each accepted handshake starts a new session generation, so code holding on to state from
    // the old session can tell that it is stale. The player id may change too, here from 3 to 4.
    EXPECT_EQ(client.manager.GetSessionGeneration(), 2u);
    EXPECT_FALSE(client.manager.IsReconnecting());

    client.transport->disconnections.push_back(1);
    client.manager.Update(0.01);
    client.manager.Update(2.0);
    // A denial is final: the client stops although four attempts are left. The log says attempt
    // 1/5 because the successful reconnect before it reset the count.
    client.transport->Deliver(1, Message(2));
    client.manager.Update(0.01);
    EXPECT_TRUE(log.Has("Reconnect attempt 1/5 to example.host:7777 denied by the server (full) - giving up"));
    EXPECT_FALSE(client.manager.IsRunning());
    EXPECT_EQ(client.manager.GetClientEnd(), ClientEnd::Denied);
    ASSERT_FALSE(events.reconnect.empty());
    EXPECT_EQ(events.reconnect.back().maxAttempts, 5u);
    EXPECT_TRUE(events.reconnect.back().gaveUp);
    EXPECT_FALSE(events.reconnect.back().succeeded);
}

TEST(NetworkManagerTest, AServerThatNeverAnswersIsUnreachableNotLost) {
    test::LogCapture log;
    NetworkConfig config;
    config.timeoutSeconds = 1.0f;
    Client client(config);
    EXPECT_EQ(client.manager.GetClientEnd(), ClientEnd::None);
    // Just over the 1 s limit with no Accept ever received, so this counts as unreachable. The
    // reconnect attempts start all the same.
    client.manager.Update(1.01);
    EXPECT_TRUE(log.Has("Server example.host:7777 unreachable: no answer in 1.0s"));
    EXPECT_TRUE(log.Has("Reconnect attempt 1/5 to example.host:7777 in 2.0s"));
    // Every attempt goes unanswered as well.
    for (int i = 0; i < 100 && client.manager.IsRunning(); ++i) {
        client.manager.Update(0.5);
    }
    EXPECT_FALSE(client.manager.IsRunning());
    EXPECT_EQ(client.transport->connects, 6);
    EXPECT_TRUE(log.Has("Reconnect attempt 5/5 failed: Timed out"));
    EXPECT_TRUE(log.Has("Giving up on example.host:7777 after 5 reconnect attempt(s)"));
    EXPECT_EQ(client.manager.GetClientEnd(), ClientEnd::Unreachable);
    // Must be checked before the second client below, which shares this log and does write that
    // line.
    EXPECT_FALSE(log.Contains("Lost connection to server"));

    // A server that answered once and then went silent was lost.
    Client answered(config);
    answered.Accept();
    answered.manager.Update(1.1);
    EXPECT_TRUE(log.Has("Lost connection to server: no traffic for 1.0s"));
}

TEST(NetworkManagerTest, ARefusedServerKeyEndsTheClientWithoutReconnecting) {
    test::LogCapture log;
    EventLog events;
    Client client;
    client.transport->refusedServer = true;
    client.manager.Update(0.01);
    EXPECT_FALSE(client.manager.IsRunning());
    EXPECT_EQ(client.manager.GetClientEnd(), ClientEnd::KeyMismatch);
    EXPECT_TRUE(log.Has("Giving up on example.host:7777: its server key is not the pinned one (no reconnect attempts)"));
    ASSERT_EQ(events.disconnected.size(), 1u);
    EXPECT_STREQ(events.disconnected[0].reason, "Server key mismatch");
    // Thirty seconds would cover fifteen reconnect waits, so an unchanged connect count shows that
    // none was scheduled.
    client.manager.Update(30.0);
    EXPECT_EQ(client.transport->connects, 1);
    // Has to come before the second half, where an ordinary loss does log a reconnect attempt.
    EXPECT_FALSE(log.Contains("Reconnect attempt"));

    // Met during a reconnect (another server now answers there): also final.
    client.transport->refusedServer = false;
    ASSERT_TRUE(client.manager.Connect("example.host", 7777));
    EXPECT_EQ(client.manager.GetClientEnd(), ClientEnd::None);
    client.Accept();
    client.transport->disconnections.push_back(1);
    client.manager.Update(0.01);
    client.manager.Update(2.0);
    // The first connect, the second one after the refusal, and the reconnect make three.
    EXPECT_EQ(client.transport->connects, 3);
    client.transport->refusedServer = true;
    client.manager.Update(0.01);
    EXPECT_FALSE(client.manager.IsRunning());
    EXPECT_EQ(client.manager.GetClientEnd(), ClientEnd::KeyMismatch);
    ASSERT_FALSE(events.reconnect.empty());
    EXPECT_TRUE(events.reconnect.back().gaveUp);
    client.manager.Update(30.0);
    EXPECT_EQ(client.transport->connects, 3);
}

TEST(NetworkManagerTest, WithoutReconnectsALostServerLeavesAnEmptyTable) {
    EventLog events;
    NetworkConfig config;
    config.reconnectAttempts = 0;
    Client client(config);
    client.Accept();
    client.transport->disconnections.push_back(1);
    client.manager.Update(0.01);
    // With no attempts configured, losing the server does not stop the client: it keeps running
    // with no connections, and it is up to the caller to end the session.
    EXPECT_TRUE(client.manager.IsRunning());
    EXPECT_TRUE(client.manager.GetConnections().empty());
    ASSERT_EQ(events.disconnected.size(), 1u);
    // The event carries 0, the id of the server that was lost, and not the 3 this client was
    // given.
    EXPECT_EQ(events.disconnected[0].playerId, 0);
    client.manager.Update(5.0);
    EXPECT_EQ(client.transport->connects, 1);
}

TEST(NetworkManagerTest, ClosingTheSessionTellsThePeers) {
    test::LogCapture log;
    Server server;
    server.Join(1);
    server.Join(2);
    server.transport->newConnections.push_back(3);  // pending: not told
    server.manager.Update(0.01);
    const std::uint64_t before = server.manager.GetBytesSent();
    // Connected peers each get a reliable disconnect message before the transport is shut, while
    // the pending one gets nothing. The two empty messages are five header bytes each, which gives
    // the 10 bytes below. The counters and the transport remain readable afterwards.
    server.manager.CloseSession();
    EXPECT_EQ(server.transport->SentTo(1).back(), (Bytes{3, 0, 0, 0, 0}));
    EXPECT_EQ(server.transport->SentTo(2).back(), (Bytes{3, 0, 0, 0, 0}));
    EXPECT_TRUE(server.transport->SentTo(3).empty());
    EXPECT_EQ(server.manager.GetBytesSent(), before + 10);
    EXPECT_EQ(server.manager.GetSentByType(3), 2u);
    EXPECT_EQ(server.transport->disconnects, 1);
    EXPECT_FALSE(server.manager.IsRunning());
    EXPECT_EQ(server.manager.GetRole(), NetRole::None);
    EXPECT_TRUE(log.Has("NetworkManager shut down"));

    Client client;
    client.Accept();
    client.manager.CloseSession();
    EXPECT_EQ(client.transport->SentTo(1).back(), (Bytes{3, 0, 0, 0, 0}));
    EXPECT_TRUE(client.transport->sent.back().reliable);
}

TEST(NetworkManagerTest, MissingOrFailingTransportsAreReported) {
    test::LogCapture log;
    NetworkManager bare;
    EXPECT_FALSE(bare.StartServer(1));
    EXPECT_FALSE(bare.Connect("h", 1));
    EXPECT_TRUE(log.Has("Cannot start server: no transport initialized"));
    EXPECT_TRUE(log.Has("Cannot connect: no transport initialized"));
    // Without a transport, sending and updating do nothing, and the attempted send must not be
    // counted.
    bare.SendTo(1, NetMessage(MessageType::Ping, 0), false);
    bare.Update(1.0);
    EXPECT_EQ(bare.GetMessagesSent(), 0u);

    auto transport = std::make_unique<FakeTransport>();
    // Has to be set before the move, since the manager owns the transport from then on.
    transport->listenResult = false;
    NetworkManager manager;
    manager.Initialize({}, std::move(transport));
    EXPECT_FALSE(manager.StartServer(4000));
    EXPECT_TRUE(log.Has("Failed to start server on port 4000"));
}

// A server on the real transport, set up as the engine's start-up sets it.
struct UdpServer {
    NetworkManager manager;
    UdpTransport* transport = nullptr;
    std::uint16_t port = 0;

    // The peer limit is set while the transport is still at hand and before the server starts.
    // Port 0 lets the system pick a free port, so parallel runs do not collide; the chosen one is
    // read back for the peers to use.
    explicit UdpServer(const NetworkConfig& config = {}) {
        auto owned = std::make_unique<UdpTransport>();
        transport = owned.get();
        transport->SetMaxPeers(config.maxConnections + 8);
        manager.Initialize(config, std::move(owned));
        EXPECT_TRUE(manager.StartServer(0));
        port = transport->GetLocalPort();
    }
    // One peer from `address` hands in its handshake, which the server takes
    // or refuses, and then never asks to join.
    std::unique_ptr<scripted::ScriptedPeer> HalfOpen(std::uint32_t address) {
        auto peer = std::make_unique<scripted::ScriptedPeer>(port, address);
        // The callback runs the server while the peer waits for its answer, as both live on this
        // thread. Success here does not mean admission: refused peers pass too, so callers must
        // compare GetHalfOpenCount. The steps are 1 ms to keep the whole crowd well inside the
        // pool's 3 s time-out.
        EXPECT_TRUE(peer->Handshake([&] { manager.Update(0.001); }));
        for (int i = 0; i < 5; ++i) {
            manager.Update(0.001);
        }
        return peer;
    }
};

// Peers that hand in a handshake and never send Connect wait in a pool of
// their own: forty of them leave every player's place free and a real client
// joins at once. Past the pool's limits (per address, per /24, overall) the
// newest half-open peer is refused, never a player, and the pool empties
// after its time-out.
TEST(NetworkManagerTest, HalfOpenPeersNeverTakeAPlayersPlace) {
    test::LogCapture log;
    UdpServer server;
    std::vector<std::unique_ptr<scripted::ScriptedPeer>> crowd;
    for (std::uint8_t i = 0; i < 40; ++i) {
        // The middle part differs for each peer, which puts each in its own /24, so neither the
        // address nor the subnet limit interferes with the count of forty.
        crowd.push_back(server.HalfOpen(scripted::LoopbackAddress(1, i, 1)));
    }
    EXPECT_EQ(server.transport->GetHalfOpenCount(), 40u);
    EXPECT_EQ(server.manager.GetPendingCount(), 40u);

    NetworkManager client;
    client.Initialize({}, std::make_unique<UdpTransport>());
    ASSERT_TRUE(client.Connect("127.0.0.1", server.port));
    // Real sockets may need several rounds, so this polls until the client has an id or has
    // stopped. The server moves at most 0.5 s in 500 steps, too little for the forty waiting peers
    // to time out.
    for (int step = 0; step < 500 && client.GetLocalPlayerId() == kNoPlayer && client.IsRunning(); ++step) {
        server.manager.Update(0.001);
        client.Update(0.01);
    }
    // The first id is still free, so the forty half-open peers hold no player ids.
    EXPECT_EQ(client.GetLocalPlayerId(), 1);
    EXPECT_EQ(server.manager.GetConnectedCount(), 1u);

    // The rows must run in this order, as they fill one shared pool. The first uses one /24 with
    // different hosts, the second one single address, the third a new /24 per peer. The third
    // row's number is what remains of the overall limit after the forty and the first two rows.
    const struct {
        std::uint32_t (*address)(std::uint8_t k);
        std::size_t admitted;
        const char* refusal;
    } limits[] = {
        {[](std::uint8_t k) { return scripted::LoopbackAddress(2, 0, k + 1); }, UdpTransport::kMaxHalfOpenPerSubnet,
         "peers from this /24 subnet are still joining (limit)"},
        {[](std::uint8_t) { return scripted::LoopbackAddress(3, 0, 1); }, UdpTransport::kMaxHalfOpenPerAddress,
         "peers from this address are still joining (limit)"},
        {[](std::uint8_t k) { return scripted::LoopbackAddress(4, k, 1); },
         UdpTransport::kMaxHalfOpenPeers - 40 - UdpTransport::kMaxHalfOpenPerSubnet -
             UdpTransport::kMaxHalfOpenPerAddress,
         "peers are still joining (limit)"},
    };
    for (const auto& limit : limits) {
        SCOPED_TRACE(limit.refusal);
        const std::size_t before = server.transport->GetHalfOpenCount();
        // Runs one past the limit on purpose: with a limit of n, peers 0 to n - 1 are admitted and
        // peer n is refused, so the pool grows by n only.
        for (std::size_t k = 0; k <= limit.admitted; ++k) {
            crowd.push_back(server.HalfOpen(limit.address(static_cast<std::uint8_t>(k))));
        }
        EXPECT_EQ(server.transport->GetHalfOpenCount(), before + limit.admitted);
    }
    // Refusals are logged at most once a second: the first one shows.
    EXPECT_TRUE(log.Contains(limits[0].refusal));
    EXPECT_EQ(server.transport->GetHalfOpenCount(), UdpTransport::kMaxHalfOpenPeers);

    // The pool's peers time out; the player stays.
    server.manager.Update(UdpTransport::kHalfOpenSeconds);
    server.manager.Update(0.001);
    EXPECT_EQ(server.transport->GetHalfOpenCount(), 0u);
    EXPECT_EQ(server.manager.GetPendingCount(), 0u);
    EXPECT_EQ(server.manager.GetConnectedCount(), 1u);
    EXPECT_TRUE(log.Contains("closed: it did not join within 3 s"));
}

}  // namespace
}  // namespace kavo::net
