#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/gameplay/shatter_destructible.h"

namespace kavo::core {
class World;
}
namespace kavo::physics {
class PhysicsWorld;
}

namespace kavo::gameplay {

/// Owns the shatter destructibles and detonates them. Borrows the ECS world
/// and the physics world given to Init; destroying it frees the
/// destructibles without touching their bodies or entities. Main thread only.
class ShatterDestructibleManager {
public:
    /// Stores both references; they must outlive the manager's use of them.
    void Init(core::World& world, physics::PhysicsWorld& physics);

    /// Damages destructible `index` (list order) with a blast, breaks what
    /// came loose, gives the broken nodes bodies and pushes them away from
    /// the position. Returns the nodes the damage itself broke; 0 for an
    /// index past the list.
    std::uint32_t Detonate(std::uint32_t index, const glm::vec3& position, float radius, float damage);

    [[nodiscard]] std::vector<std::unique_ptr<ShatterDestructible>>& GetDestructibles() { return m_destructibles; }
    [[nodiscard]] core::World* GetWorld() const { return m_world; }
    [[nodiscard]] physics::PhysicsWorld* GetPhysics() const { return m_physics; }

private:
    core::World* m_world = nullptr;
    physics::PhysicsWorld* m_physics = nullptr;
    std::vector<std::unique_ptr<ShatterDestructible>> m_destructibles;
};

}  // namespace kavo::gameplay
