#pragma once

namespace kavo::net {

class ReplicationManager;

/// Registers kavo::Transform for replication under "Transform": 40 bytes,
/// position x y z, rotation x y z w, scale x y z, each a little-endian float.
/// Received bytes overwrite the entity's Transform or add one; fewer than 40
/// bytes read as an all-zero Transform.
void RegisterTransformReplication(ReplicationManager& replication);

}  // namespace kavo::net
