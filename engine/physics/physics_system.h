#pragma once

#include <cstdint>
#include <memory>

#include <glm/vec3.hpp>

#include "engine/physics/bodies/body_interface.h"
#include "engine/physics/bodies/contact_listener.h"
#include "engine/physics/bodies/narrow_phase_query.h"
#include "engine/physics/bodies/object_layers.h"

namespace kavo::physics {

class BulletWorld;

/// The rigid-body simulation: the bodies, their collision layers, gravity,
/// the contact listener and the update that steps them. Everything runs on
/// the thread that calls it (the main thread).
class PhysicsSystem {
public:
    /// Sets up an empty simulation holding at most maxBodies bodies. The
    /// layer mapping and matrix are read, not copied: they must outlive the
    /// system, and changes to the matrix apply to pairs that meet afterwards.
    PhysicsSystem(std::uint32_t maxBodies, const BroadPhaseLayerMapping& broadPhaseLayers,
                  const ObjectLayerMatrixFilter& objectLayerPairs);
    ~PhysicsSystem();
    PhysicsSystem(const PhysicsSystem&) = delete;
    PhysicsSystem& operator=(const PhysicsSystem&) = delete;

    /// The listener told about contacts at each update; null for none. Not owned.
    void SetContactListener(ContactListener* listener);
    /// m/s^2, applied to every dynamic body times its gravity factor.
    void SetGravity(const glm::vec3& gravity);
    [[nodiscard]] glm::vec3 GetGravity() const;

    [[nodiscard]] BodyInterface& GetBodyInterface() { return *m_bodyInterface; }
    [[nodiscard]] const BodyInterface& GetBodyInterface() const { return *m_bodyInterface; }
    [[nodiscard]] const NarrowPhaseQuery& GetNarrowPhaseQuery() const { return *m_narrowPhaseQuery; }

    /// Advances the simulation by dt seconds in collisionSteps equal
    /// sub-steps (at least one), then tells the contact listener what changed.
    void Update(float dt, std::uint32_t collisionSteps);

    [[nodiscard]] std::uint32_t GetNumBodies() const;
    [[nodiscard]] std::uint32_t GetNumActiveBodies() const;
    [[nodiscard]] std::uint32_t GetMaxBodies() const;
    /// Body pairs touching after the last update (0 before the first).
    [[nodiscard]] std::uint32_t GetNumContacts() const;

private:
    std::unique_ptr<BulletWorld> m_world;
    std::unique_ptr<BodyInterface> m_bodyInterface;
    std::unique_ptr<NarrowPhaseQuery> m_narrowPhaseQuery;
};

}  // namespace kavo::physics
