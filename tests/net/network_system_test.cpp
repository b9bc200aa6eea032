/*
 * Checks how the network systems register with a world and what they send and apply over whole
 * fixed steps. Apart from one test over real UDP sockets, each side runs on a fake transport: a
 * test queues raw messages, network.Update takes them in, RunSystems applies or sends, and the
 * outgoing bytes are read back by type. Side holds one end of a session, and FakeServer adds a
 * started server and a way to connect a client. Types are plain numbers here: 0 asks to connect, 1
 * accepts, 3 disconnects, 4 is a full snapshot, 8 a delta.
 */
#include "engine/net/network_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine/core/components/identity_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/net/network_manager.h"
#include "engine/net/replication/replication_manager.h"
#include "engine/net/replication/rpc_manager.h"
#include "engine/net/replication/transform_replication.h"
#include "engine/net/transport/udp_transport.h"
#include "tests/common/log_capture.h"
#include "tests/net/fake_transport.h"
#include "tests/net/replicated_entities.h"

namespace kavo::net {
namespace {

using fake::Bytes;
using fake::FakeTransport;

// Sixty steps make one second, so a count of sends over 60 steps compares directly with a tick
// rate.
constexpr double kStep = 1.0 / 60.0;

// Frames a payload behind a 5-byte header: the type, two zero bytes, then the length in 16 bits,
// low byte first. A payload must not exceed 65,535 bytes, or the length wraps.
Bytes Message(std::uint8_t type, Bytes payload = {}) {
    Bytes bytes = {type, 0, 0, std::uint8_t(payload.size()), std::uint8_t(payload.size() >> 8)};
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

// Id 0 stands for "none yet". The server hands out real ids when it first sends, counting from 1
// in these tests.
EntityID Spawn(core::World& world, float x) {
    return testing_entities::SpawnReplicated(world, 0, {x, 0.0f, 0.0f});
}

// One side of a session: world, managers and the registered systems.
struct Side {
    core::World world;
    NetworkManager network;
    ReplicationManager replication;
    RPCManager rpc;
    FakeTransport* transport = nullptr;  // when the side runs on a fake transport

    // The last argument leaves ticking out of the systems, so a test must call network.Update
    // itself before RunSystems has any new messages to work on.
    void Register() {
        RegisterTransformReplication(replication);
        network_system::Register(world, network, &replication, &rpc, false);
    }
    void UseFake(const NetworkConfig& config) {
        auto owned = std::make_unique<FakeTransport>();
        // Taken before the move, because the network owns the transport afterwards; the pointer is
        // good only as long as the network keeps it.
        transport = owned.get();
        network.Initialize(config, std::move(owned));
    }
    // Returns copies of whole messages, header included, in the order they were sent. Needs
    // UseFake first, since a side on a UdpTransport leaves `transport` null.
    std::vector<Bytes> SentOfType(std::uint8_t type) const {
        std::vector<Bytes> out;
        for (const FakeTransport::Sent& s : transport->sent) {
            if (!s.data.empty() && s.data[0] == type) {
                out.push_back(s.data);
            }
        }
        return out;
    }
};

// A server on a fake transport with one connected client (connection 1).
struct FakeServer : Side {
    // Connects no client yet, so a test can run steps while nobody is there to receive.
    explicit FakeServer(NetworkConfig config = {}) {
        UseFake(config);
        Register();
        EXPECT_TRUE(network.StartServer(1));
    }
    // The transport reports the connection and the client's request arrives on it; the Update then
    // handles both without letting time pass.
    void ConnectClient() {
        transport->newConnections.push_back(1);
        transport->Deliver(1, Message(0));
        network.Update(0.0);
    }
};

TEST(NetworkSystemTest, RegistersBothSystemsAndLogsWhatItWired) {
    test::LogCapture log;
    Side side;
    side.UseFake({});
    side.Register();
    EXPECT_TRUE(log.Has("Network systems registered with ECS world (tick=false, replication=true, rpc=true)"));
    const auto& systems = side.world.GetSystems();
    // Gives end() for an unknown name, which is why each lookup is asserted before its result is
    // dereferenced.
    const auto find = [&](const char* name) {
        return std::find_if(systems.begin(), systems.end(), [&](const auto& s) { return s.name == name; });
    };
    ASSERT_NE(find("NetworkReplicationSend"), systems.end());
    EXPECT_EQ(find("NetworkReplicationSend")->phase, 2);
    EXPECT_EQ(find("NetworkReplicationSend")->order, 100);
    ASSERT_NE(find("NetworkReplicationApply"), systems.end());
    EXPECT_EQ(find("NetworkReplicationApply")->phase, 0);
    EXPECT_EQ(find("NetworkReplicationApply")->order, -90);

    core::World bare;
    NetworkManager network;
    // Without managers there is nothing to send or apply, so no system is added, even though
    // ticking is on.
    network_system::Register(bare, network, nullptr, nullptr, true);
    EXPECT_TRUE(log.Has("Network systems registered with ECS world (tick=true, replication=false, rpc=false)"));
    EXPECT_TRUE(bare.GetSystems().empty());
}

TEST(NetworkSystemTest, FullSnapshotsFollowTheTickRate) {
    struct Case {
        std::uint32_t tickRate;
        std::size_t snapshots;  // in 60 fixed steps
    };
    // At most one snapshot leaves per step, so 240 per second is held to 60. A rate of 0 sends on
    // every step rather than never, and a rate of 1 sends once in the 60 steps.
    for (const Case c : {Case{30, 30}, Case{240, 60}, Case{0, 60}, Case{1, 1}}) {
        SCOPED_TRACE(c.tickRate);
        NetworkConfig config;
        config.tickRate = c.tickRate;
        config.deltaReplication = false;
        FakeServer server(config);
        const EntityID e = Spawn(server.world, 1.0f);
        server.world.RunSystems(kStep);  // no client yet: nothing sent, no id given
        EXPECT_TRUE(server.SentOfType(4).empty());
        EXPECT_EQ(server.world.GetComponent<core::Replicated>(e)->netId, 0u);
        server.ConnectClient();
        for (int i = 0; i < 60; ++i) {
            server.world.RunSystems(kStep);
        }
        EXPECT_EQ(server.SentOfType(4).size(), c.snapshots);
        EXPECT_EQ(server.world.GetComponent<core::Replicated>(e)->netId, 1u);
    }
    FakeServer empty([] {
        NetworkConfig config;
        config.deltaReplication = false;
        return config;
    }());
    empty.ConnectClient();
    empty.world.RunSystems(kStep);
    empty.world.RunSystems(kStep);
    ASSERT_EQ(empty.SentOfType(4).size(), 1u);
    // An empty world still sends a snapshot, whose payload is just a record count of zero.
    EXPECT_EQ(empty.SentOfType(4)[0], Message(4, {0, 0, 0, 0}));
}

TEST(NetworkSystemTest, DeltasSendEachClientOnlyWhatChangedForIt) {
    FakeServer server;
    const EntityID a = Spawn(server.world, 1.0f);
    (void)Spawn(server.world, 2.0f);
    server.ConnectClient();
    for (int i = 0; i < 10; ++i) {
        server.world.RunSystems(kStep);
    }
    std::vector<Bytes> deltas = server.SentOfType(8);
    ASSERT_EQ(deltas.size(), 1u);  // the first carries everything; nothing changed since
    EXPECT_EQ(server.replication.GetLastEntitiesOut(), 2u);
    for (const FakeTransport::Sent& sent : server.transport->sent) {
        // Deltas must go reliably: each holds only differences, so what a lost one carried would
        // not be sent again while it stays unchanged.
        EXPECT_TRUE(sent.data[0] != 8 || sent.reliable);
    }

    server.world.GetComponent<Transform>(a)->position.z = 3.0f;
    server.world.RunSystems(kStep);
    server.world.RunSystems(kStep);
    deltas = server.SentOfType(8);
    ASSERT_EQ(deltas.size(), 2u);
    // 5 header bytes, 4 for the record count, 8 for id and component count, 8 for wire index and
    // length, 40 for the Transform and 4 for the removal count: 69 bytes.
    EXPECT_EQ(deltas[1].size(), 5u + 4 + 8 + 8 + 40 + 4);  // one record, one component, no removals
    EXPECT_EQ(server.replication.GetLastEntitiesOut(), 1u);

    server.world.DestroyEntity(a);
    for (int i = 0; i < 4; ++i) {
        server.world.RunSystems(kStep);
    }
    deltas = server.SentOfType(8);
    ASSERT_EQ(deltas.size(), 3u);
    // No records, then one removal naming id 1, which `a` got as the first entity spawned.
    EXPECT_EQ(deltas[2], Message(8, {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(server.replication.GetDeltasOut(), 3u);
}

TEST(NetworkSystemTest, ALargeWorldsDeltaTravelsInMessagesWhoseLengthFieldIsExact) {
    // 20,000 Transforms make a 1.1 MB delta: more than a transport carries in
    // one message, so sent whole it would never arrive.
    FakeServer server;
    constexpr std::uint32_t kEntities = 20000;
    for (std::uint32_t i = 0; i < kEntities; ++i) {
        (void)Spawn(server.world, static_cast<float>(i));
    }
    server.ConnectClient();
    server.world.RunSystems(kStep);
    server.world.RunSystems(kStep);
    const std::vector<Bytes> deltas = server.SentOfType(8);
    // The 16-bit length allows 65,535 bytes. 1,170 records and 8 bytes of counts take 65,528, and
    // one more record would not fit. 17 full messages carry 19,890 entities and the 18th the last
    // 110.
    ASSERT_EQ(deltas.size(), 18u);  // 1,170 records of 56 bytes fit in each
    Side client;
    client.UseFake({});
    client.Register();
    ASSERT_TRUE(client.network.Connect("server", 1));
    client.transport->Deliver(1, Message(1, {1}));
    for (const Bytes& delta : deltas) {
        // Reads the length back from the header; a payload too big for 16 bits would show up as a
        // mismatch here.
        const std::uint16_t length = static_cast<std::uint16_t>(delta[3] | (delta[4] << 8));
        EXPECT_EQ(length + 5u, delta.size());
        client.transport->Deliver(1, delta);
    }
    client.network.Update(kStep);
    client.world.RunSystems(kStep);
    EXPECT_EQ(client.replication.GetEntityMap().size(), kEntities);
    EXPECT_EQ(client.replication.GetEntitiesIn(), kEntities);
    EXPECT_EQ(server.replication.GetEntitiesOut(), kEntities);
}

TEST(NetworkSystemTest, ClientAppliesOnlyWhatItsServerSentAtTheNextStep) {
    test::LogCapture log;
    Side client;
    client.UseFake({});
    client.Register();
    ASSERT_TRUE(client.network.Connect("h", 1));
    const Bytes snapshot = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0};  // entity 7, no components
    client.transport->Deliver(1, Message(4, snapshot));  // before Accept: not connected yet
    client.network.Update(0.01);
    client.world.RunSystems(kStep);
    EXPECT_TRUE(client.replication.GetEntityMap().empty());

    client.transport->Deliver(1, Message(1, {2}));
    client.transport->Deliver(1, Message(4, snapshot));
    client.network.Update(0.01);
    EXPECT_TRUE(client.replication.GetEntityMap().empty());  // queued until the fixed step
    client.world.RunSystems(kStep);
    ASSERT_TRUE(client.replication.GetEntityMap().contains(7));
    const EntityID first = client.replication.GetEntityMap().at(7);

    // A new session drops the old one's entities before applying.
    client.transport->Deliver(1, Message(1, {2}));
    // An empty delta: no records and no removals. The old entity can therefore only go because of
    // the new session, not because the server removed it.
    client.transport->Deliver(1, Message(8, {0, 0, 0, 0, 0, 0, 0, 0}));
    client.network.Update(0.01);
    client.world.RunSystems(kStep);
    EXPECT_TRUE(log.Has("New session (generation 2): dropped 1 replicated entities from the old one"));
    EXPECT_FALSE(client.world.IsAlive(first));

    // A server ignores snapshots its clients send.
    FakeServer server;
    server.ConnectClient();
    server.transport->Deliver(1, Message(4, snapshot));
    server.network.Update(0.01);
    server.world.RunSystems(kStep);
    EXPECT_EQ(server.world.GetAliveCount(), 0u);
}

TEST(NetworkSystemTest, TransformsReplicateBetweenTwoEnginesOverLoopback) {
    Side server;
    Side client;
    server.network.Initialize({}, std::make_unique<UdpTransport>());
    server.Register();
    // Port 0 lets the system pick a free port, which is read back for the client to connect to.
    ASSERT_TRUE(server.network.StartServer(0));
    const std::uint16_t port = static_cast<UdpTransport*>(server.network.GetTransport())->GetLocalPort();
    auto clientTransport = std::make_unique<UdpTransport>();
    // Must be set before the move below hands the transport to the client's network.
    clientTransport->SetSimulatedConditions(0.1f, 30.0f, 10.0f);
    client.network.Initialize({}, std::move(clientTransport));
    client.Register();
    ASSERT_TRUE(client.network.Connect("127.0.0.1", port));

    std::vector<EntityID> entities;
    for (int i = 0; i < 20; ++i) {
        entities.push_back(Spawn(server.world, static_cast<float>(i)));
    }
    // Runs both ends in lockstep. `each` edits the server's world before the step, so that same
    // step can already pick up the change.
    const auto run = [&](int frames, const std::function<void(int)>& each = {}) {
        for (int f = 0; f < frames; ++f) {
            if (each) {
                each(f);
            }
            server.network.Update(kStep);
            client.network.Update(kStep);
            server.world.RunSystems(kStep);
            client.world.RunSystems(kStep);
        }
    };
    // An id the client does not know gives (-1, -1, -1), a position no entity here has, so a
    // missing entity fails the comparison instead of dereferencing end().
    const auto clientPosition = [&](std::uint32_t networkId) {
        const auto it = client.replication.GetEntityMap().find(networkId);
        return it == client.replication.GetEntityMap().end()
                   ? glm::vec3(-1.0f)
                   : client.world.GetComponent<Transform>(it->second)->position;
    };
    run(120);
    ASSERT_EQ(client.network.GetConnectionState(1), ConnectionState::Connected);
    ASSERT_EQ(client.replication.GetEntityMap().size(), 20u);
    // Ids start at 1 and x at 0, so id 5 is the fifth entity, at x = 4.
    EXPECT_EQ(clientPosition(5), glm::vec3(4.0f, 0.0f, 0.0f));

    // The last frame sets y to 59, the value the client must end on. Destroying entities[3] takes
    // away id 4 and leaves 19 of the 20.
    run(60, [&](int f) { server.world.GetComponent<Transform>(entities[0])->position.y = static_cast<float>(f); });
    server.world.DestroyEntity(entities[3]);
    run(60);
    EXPECT_EQ(clientPosition(1), glm::vec3(0.0f, 59.0f, 0.0f));
    EXPECT_FALSE(client.replication.GetEntityMap().contains(4));
    EXPECT_EQ(client.world.GetAliveCount(), 19u);
    EXPECT_GT(client.replication.GetDeltasApplied(), 1u);
}

}  // namespace
}  // namespace kavo::net

namespace kavo::net {
namespace {

TEST(NetworkSystemTest, AServerThatAsksForTooManyEntitiesIsLeftWithALine) {
    test::LogCapture log;
    Side client;
    NetworkConfig config;
    // Reconnecting is switched on so that the IsRunning check below shows it was given up on
    // purpose, not merely left unconfigured.
    config.reconnectAttempts = 5;
    client.UseFake(config);
    client.Register();
    client.replication.SetMaxEntities(2);
    ASSERT_TRUE(client.network.Connect("h", 1));
    client.transport->Deliver(1, Message(1, {2}));
    // Three entities, no components.
    const Bytes delta = {3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    client.transport->Deliver(1, Message(8, delta));
    client.network.Update(0.01);
    // Ids 1 and 2 are made and id 3 goes over the limit of 2. Leaving the server then drops both,
    // so the world ends up empty.
    client.world.RunSystems(kStep);
    EXPECT_TRUE(log.Has("Server h:1 asked for more than 2 replicated entities; disconnecting from it"));
    EXPECT_TRUE(log.Has("Dropped 2 replicated entities of that server"));
    EXPECT_EQ(client.world.GetAliveCount(), 0u);
    EXPECT_FALSE(client.network.IsRunning());  // no reconnect to the same server
    EXPECT_EQ(client.SentOfType(3).size(), 1u);  // it was told
    EXPECT_EQ(client.transport->disconnects, 1);
}

}  // namespace
}  // namespace kavo::net
