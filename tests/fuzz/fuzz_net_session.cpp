// libFuzzer target: a network manager with replication and RPC receive wired
// into a world, fed arbitrary engine messages, peer arrivals and losses from
// an in-memory transport. Whatever arrives, the connection table stays within
// its limit and the client's world grows only with the bytes it was sent.
//
// Input: one role byte (bit 0: client, else server), then records of a mode
// byte, a u16 length and that many bytes.
//   mode % 4 == 0: the bytes arrive as one message from peer (mode >> 2) % 4 + 1
//   mode % 4 == 1: the transport reports that peer as new
//   mode % 4 == 2: the transport reports that peer as lost
//   mode % 4 == 3: a frame: the manager's update with (mode >> 2) x 0.25 s,
//                  then one fixed step of the world

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "engine/core/components/identity_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/net/network_manager.h"
#include "engine/net/messages/byte_reader.h"
#include "engine/net/network_system.h"
#include "engine/net/replication/replication_manager.h"
#include "engine/net/replication/rpc_manager.h"
#include "engine/net/replication/transform_replication.h"
#include "tests/fuzz/net_fuzz_harness.h"
#include "tests/net/fake_transport.h"

using namespace kavo::net;

namespace {

constexpr std::uint32_t kMaxConnections = 2;
constexpr double kFixedStep = 1.0 / 60.0;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const bool client = (data[0] & 1) != 0;
    kavo::core::World world;
    NetworkManager network;
    ReplicationManager replication;
    RPCManager rpc;
    NetworkConfig config;
    config.maxConnections = kMaxConnections;
    config.tickRate = 0;
    auto owned = std::make_unique<fake::FakeTransport>();
    fake::FakeTransport& transport = *owned;
    network.Initialize(config, std::move(owned));
    RegisterTransformReplication(replication);
    (void)rpc.Register("fuzz", [](ByteReader& reader) { (void)reader.ReadU32(); });
    network_system::Register(world, network, &replication, &rpc, false);
    if (client) {
        Check(network.Connect("server", 1));
    } else {
        Check(network.StartServer(1));
        for (int i = 0; i < 3; ++i) {  // something for the send path to replicate
            const kavo::EntityID entity = world.CreateEntity();
            world.AddComponent(entity, kavo::Transform{});
            world.AddComponent(entity, kavo::core::Replicated{0});
        }
    }
    const std::uint32_t startEntities = world.GetAliveCount();

    std::size_t at = 1;
    fuzz::Record record;
    while (fuzz::NextRecord(data, size, at, record)) {
        const std::uint32_t peer = ((record.mode >> 2) % 4) + 1;
        switch (record.mode % 4) {
            case 0:
                transport.Deliver(peer, fake::Bytes(record.bytes, record.bytes + record.size));
                break;
            case 1:
                transport.newConnections.push_back(peer);
                break;
            case 2:
                transport.disconnections.push_back(peer);
                break;
            default:
                network.Update((record.mode >> 2) * 0.25);
                world.RunSystems(kFixedStep);
                break;
        }
        Check(network.GetConnections().size() <= kMaxConnections);
        transport.sent.clear();
    }
    network.Update(0.0);
    world.RunSystems(kFixedStep);
    Check(network.GetConnections().size() <= kMaxConnections);
    // Every replicated entity a client made came from records of at least
    // eight bytes each.
    Check(world.GetAliveCount() <= startEntities + size / 8 + 1);
    return 0;
}
