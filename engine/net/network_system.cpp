#include "engine/net/network_system.h"

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core/ecs/system_descriptor.h"
#include "engine/core/ecs/world.h"
#include "engine/core/log.h"
#include "engine/net/net_profiler.h"
#include "engine/net/network_manager.h"
#include "engine/net/replication/replication_manager.h"
#include "engine/net/replication/rpc_manager.h"

namespace kavo::net::network_system {

using core::Log;
using core::LogLevel;

namespace {

// One received snapshot or delta waiting for the next fixed step.
struct PendingSnapshot {
    bool isDelta = false;
    std::vector<std::uint8_t> bytes;
};

// Pending entries whose buffers are kept for the next step's snapshots, and
// the largest buffer kept.
constexpr std::size_t kKeptPendingBuffers = 4;
constexpr std::size_t kKeptPendingBytes = 256 * 1024;

// What the systems and handlers share; owned jointly by their function objects.
struct SharedState {
    double sendAccumulator = 0.0;
    std::map<std::uint32_t, std::shared_ptr<const ReplicationState>> baselines;  // connection -> last state sent
    // The last state captured, and one no baseline holds any more: the next
    // capture fills the spare instead of new storage.
    std::shared_ptr<const ReplicationState> lastCaptured;
    std::shared_ptr<ReplicationState> spare;
    // The first pendingCount entries wait; those after them keep their
    // buffers for reuse.
    std::vector<PendingSnapshot> pending;
    std::size_t pendingCount = 0;
    std::uint32_t appliedGeneration = 0;
    // Kept between sends, so a send step allocates nothing: the delta
    // payloads, the message that carries each, and the connection list.
    std::vector<DeltaPayload> payloads;
    NetMessage delta{MessageType::Delta, 0};
    std::vector<ConnectionInfo> connections;
};

// Whether this step sends, at most tickRate times a second; a late server
// catches up by at most one extra send.
bool SendDue(SharedState& state, std::uint32_t tickRate, double dt) {
    if (tickRate == 0) {
        return true;
    }
    const double interval = 1.0 / tickRate;
    state.sendAccumulator += dt;
    if (interval > state.sendAccumulator + 0.000001) {
        return false;
    }
    state.sendAccumulator -= interval;
    if (state.sendAccumulator > interval) {
        state.sendAccumulator = interval;
    }
    return true;
}

void SendFull(core::World& world, NetworkManager& network, ReplicationManager& replication) {
    NetMessage snapshot(MessageType::Snapshot, 0);
    {
        NetProfileScope zone(NetZone::Serialize);
        const std::size_t bytes = replication.SerializeSnapshot(world, snapshot.payload);
        AddNetProfileBytes(NetZone::Serialize, bytes);
    }
    snapshot.length = static_cast<std::uint16_t>(snapshot.payload.size());
    network.Broadcast(snapshot, false);
}

void SendDeltas(core::World& world, NetworkManager& network, ReplicationManager& replication, SharedState& state) {
    std::shared_ptr<ReplicationState> next = std::move(state.spare);
    if (!next) {
        next = std::make_shared<ReplicationState>();
    }
    {
        NetProfileScope zone(NetZone::Serialize);
        replication.CaptureStateInto(world, *next);
    }
    const std::shared_ptr<const ReplicationState> current = std::move(next);
    network.GetConnectionsInto(state.connections);
    std::erase_if(state.baselines, [&](const auto& entry) {
        return network.GetConnectionState(entry.first) != ConnectionState::Connected;
    });
    static const ReplicationState kEmpty;
    NetMessage& delta = state.delta;
    NetworkManager::SendBatchScope batch(network);  // every connection's delta in one hand-over
    for (const ConnectionInfo& connection : state.connections) {
        if (connection.state != ConnectionState::Connected) {
            continue;
        }
        const auto baseline = state.baselines.find(connection.id);
        const std::size_t count = ReplicationManager::BuildDeltasInto(
            *current, baseline != state.baselines.end() ? *baseline->second : kEmpty, state.payloads);
        for (std::size_t i = 0; i < count; ++i) {
            DeltaPayload& payload = state.payloads[i];
            if (payload.records == 0) {
                continue;
            }
            // The message borrows the payload's buffer for the send and hands it back.
            delta.payload.swap(payload.bytes);
            delta.length = static_cast<std::uint16_t>(delta.payload.size());
            replication.RecordDeltaSent(payload.records, delta.payload.size());
            AddNetProfileBytes(NetZone::Serialize, delta.payload.size());
            network.SendTo(connection.id, delta, true);
            delta.payload.swap(payload.bytes);
        }
        state.baselines[connection.id] = current;
    }
    if (state.lastCaptured && state.lastCaptured.use_count() == 1) {
        state.spare = std::const_pointer_cast<ReplicationState>(state.lastCaptured);
    }
    state.lastCaptured = current;
}

// Empties the queue, keeping a few buffers for the next step.
void ClearPending(SharedState& state) {
    state.pendingCount = 0;
    if (state.pending.size() > kKeptPendingBuffers) {
        state.pending.resize(kKeptPendingBuffers);
    }
    for (PendingSnapshot& snapshot : state.pending) {
        if (snapshot.bytes.capacity() > kKeptPendingBytes) {
            snapshot.bytes = {};
        }
    }
}

void ApplyPending(core::World& world, NetworkManager& network, ReplicationManager& replication, SharedState& state) {
    if (state.pendingCount == 0) {
        return;
    }
    if (network.GetRole() != NetRole::Client) {
        ClearPending(state);
        return;
    }
    const std::uint32_t generation = network.GetSessionGeneration();
    if (generation != state.appliedGeneration) {
        if (state.appliedGeneration != 0) {
            const std::uint32_t dropped = replication.DropReplicatedEntities(world);
            Log(LogLevel::Info, "Network", "New session (generation {}): dropped {} replicated entities from the old one",
                generation, dropped);
        }
        state.appliedGeneration = generation;
    }
    replication.MarkWorldChanged();
    for (std::size_t i = 0; i < state.pendingCount; ++i) {
        const PendingSnapshot& snapshot = state.pending[i];
        (void)replication.ApplySnapshot(world, snapshot.bytes.data(), snapshot.bytes.size(), snapshot.isDelta);
        if (replication.HasRefusedEntities()) {
            // A server that asks for this many would only ask again: no
            // reconnect, and what it made so far goes with the session.
            Log(LogLevel::Error, "Network",
                "Server {}:{} asked for more than {} replicated entities; disconnecting from it",
                network.GetServerHost(), network.GetServerPort(), replication.GetMaxEntities());
            const std::uint32_t dropped = replication.DropReplicatedEntities(world);
            Log(LogLevel::Info, "Network", "Dropped {} replicated entities of that server", dropped);
            ClearPending(state);
            network.CloseSession();
            return;
        }
    }
    ClearPending(state);
}

}  // namespace

void Register(core::World& world, NetworkManager& network, ReplicationManager* replication, RPCManager* rpc,
              bool tick) {
    const auto state = std::make_shared<SharedState>();
    if (replication != nullptr) {
        world.AddSystem(core::SystemDescriptor{
            "NetworkReplicationSend", 2, 100, [state, &network, replication](core::World& w, double dt) {
                if (network.GetRole() != NetRole::Server || network.GetConnectedCount() == 0) {
                    return;
                }
                replication->AssignNetworkIds(w);
                if (!SendDue(*state, network.GetConfig().tickRate, dt)) {
                    return;
                }
                if (network.GetConfig().deltaReplication) {
                    SendDeltas(w, network, *replication, *state);
                } else {
                    SendFull(w, network, *replication);
                }
            }});
        world.AddSystem(core::SystemDescriptor{
            "NetworkReplicationApply", 0, -90, [state, &network, replication](core::World& w, double) {
                ApplyPending(w, network, *replication, *state);
            }});
        // Only the server a client connected to sends replication; the whole
        // payload is kept, whatever its 16-bit length field says.
        const auto queue = [state, &network](bool isDelta) {
            return [state, &network, isDelta](std::uint32_t sender, const NetMessage& message) {
                if (network.GetRole() != NetRole::Client || sender != network.GetServerConnectionId()) {
                    return;
                }
                if (state->pendingCount == state->pending.size()) {
                    state->pending.emplace_back();
                }
                PendingSnapshot& pending = state->pending[state->pendingCount++];
                pending.isDelta = isDelta;
                pending.bytes.assign(message.payload.begin(), message.payload.end());
            };
        };
        network.RegisterHandler(MessageType::Snapshot, queue(false));
        network.RegisterHandler(MessageType::Delta, queue(true));
    }
    if (rpc != nullptr) {
        network.RegisterHandler(MessageType::RPC,
                                [rpc](std::uint32_t, const NetMessage& message) { rpc->Receive(message.payload); });
    }
    Log(LogLevel::Info, "Network", "Network systems registered with ECS world (tick={}, replication={}, rpc={})", tick,
        replication != nullptr, rpc != nullptr);
}

}  // namespace kavo::net::network_system
