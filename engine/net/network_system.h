#pragma once

namespace kavo::core {
class World;
}

namespace kavo::net {

class NetworkManager;
class ReplicationManager;
class RPCManager;

namespace network_system {

/// Wires replication and RPC into the world and the network manager. With a
/// replication manager: the systems "NetworkReplicationSend" (phase 2, order
/// 100: a server's snapshots or deltas, at most tickRate times a second) and
/// "NetworkReplicationApply" (phase 0, order -90: a client applies what
/// arrived since the last step), and the handlers that queue snapshots (type
/// 4) and deltas (type 8) from the server. With an RPC manager: the handler
/// of received calls (type 5). The managers must outlive the world's systems
/// and the network manager's handlers.
void Register(core::World& world, NetworkManager& network, ReplicationManager* replication, RPCManager* rpc,
              bool tick);

}  // namespace network_system
}  // namespace kavo::net
