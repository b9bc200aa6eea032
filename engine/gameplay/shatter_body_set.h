#pragma once

#include <cstdint>
#include <vector>

#include "engine/physics/bodies/body_id.h"

namespace kavo::physics {
class PhysicsWorld;
}

namespace kavo::gameplay {

class ShatterDestructible;

/// The physics bodies of a destructible's broken nodes, indexed by node id.
/// Bodies are made and destroyed only through the physics world. Main thread only.
class ShatterBodySet {
public:
    /// Sets the physics world the bodies live in (may be null).
    void BindPhysics(physics::PhysicsWorld* physics) { m_physics = physics; }
    /// Sets the destructible whose nodes the bodies belong to.
    void BindOwner(ShatterDestructible* owner) { m_owner = owner; }
    /// Forgets every body id without touching the bodies.
    void Clear() { m_bodyIds.clear(); }

    /// Gives every broken node that has none a dynamic body (layer 8) around
    /// its triangles' distinct vertices: a box (half extents at least 0.06)
    /// or, below 4 vertices or when the box fails, a sphere. Nodes with
    /// children but no triangles get none. Returns the bodies made; 0 without
    /// both references.
    std::uint32_t CreateBodies();
    /// Removes and destroys every body (while the physics world is
    /// initialised), then empties the list.
    void DestroyBodies();

    /// The node's body, or kInvalidBodyId.
    [[nodiscard]] physics::BodyID GetBody(std::uint32_t nodeId) const {
        return nodeId < m_bodyIds.size() ? m_bodyIds[nodeId] : physics::kInvalidBodyId;
    }
    [[nodiscard]] bool HasReferences() const { return m_physics != nullptr && m_owner != nullptr; }
    [[nodiscard]] physics::PhysicsWorld* GetPhysics() const { return m_physics; }
    /// Indexed by node id; kInvalidBodyId (-1 as a signed id) where a node has no body.
    [[nodiscard]] const std::vector<physics::BodyID>& GetBodyIds() const { return m_bodyIds; }

private:
    physics::PhysicsWorld* m_physics = nullptr;
    ShatterDestructible* m_owner = nullptr;
    std::vector<physics::BodyID> m_bodyIds;
};

}  // namespace kavo::gameplay
