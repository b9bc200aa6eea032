#pragma once

#include <cstdint>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "engine/physics/bodies/body_creation_settings.h"
#include "engine/physics/bodies/body_id.h"
#include "engine/physics/bodies/motion_type.h"
#include "engine/physics/bodies/object_layers.h"

namespace kavo::physics {

class BulletWorld;

/// The verbs on single bodies, by id. Ids may come from scripts or the wire:
/// every call checks its id first, so an id that names no body is a no-op
/// (getters then give zero values, the identity rotation or false).
/// Main thread only, never during a simulation update.
class BodyInterface {
public:
    explicit BodyInterface(BulletWorld& world) : m_world(world) {}

    /// Makes a body and adds it to the simulation. kInvalidBodyId when the
    /// settings have no shape or the body table is full.
    [[nodiscard]] BodyID CreateAndAddBody(const BodyCreationSettings& settings, EActivation activation);
    /// Takes the body out of the simulation; it keeps its id until destroyed.
    void RemoveBody(BodyID id);
    /// Frees the body (removing it first if needed); its id is dead afterwards.
    void DestroyBody(BodyID id);
    [[nodiscard]] bool IsAdded(BodyID id) const;
    /// True while the id names a body (added or not).
    [[nodiscard]] bool IsValid(BodyID id) const;

    /// The body's position (its shape's origin) and rotation; (0, 0, 0) and
    /// the identity for a dead id.
    void GetPositionAndRotation(BodyID id, glm::vec3& position, glm::quat& rotation) const;
    [[nodiscard]] glm::vec3 GetPosition(BodyID id) const;
    [[nodiscard]] glm::quat GetRotation(BodyID id) const;
    /// Teleports the body; the rotation is normalised (zero length = identity).
    void SetPositionAndRotation(BodyID id, const glm::vec3& position, const glm::quat& rotation,
                                EActivation activation);

    /// m/s; clamped to the body's maximum when set. Static bodies have none.
    [[nodiscard]] glm::vec3 GetLinearVelocity(BodyID id) const;
    void SetLinearVelocity(BodyID id, const glm::vec3& velocity);
    [[nodiscard]] glm::vec3 GetAngularVelocity(BodyID id) const;
    /// The velocity of the body's material at a world point, m/s.
    [[nodiscard]] glm::vec3 GetPointVelocity(BodyID id, const glm::vec3& point) const;

    /// A force (N) through the centre of mass for the next update; dynamic bodies only.
    void AddForce(BodyID id, const glm::vec3& force, EActivation activation = EActivation::Activate);
    /// An impulse (N s) through the centre of mass, now; dynamic bodies only. Wakes the body.
    void AddImpulse(BodyID id, const glm::vec3& impulse);

    void ActivateBody(BodyID id);
    void DeactivateBody(BodyID id);
    [[nodiscard]] bool IsActive(BodyID id) const;

    [[nodiscard]] std::uint64_t GetUserData(BodyID id) const;
    void SetUserData(BodyID id, std::uint64_t userData);

    [[nodiscard]] EMotionType GetMotionType(BodyID id) const;
    [[nodiscard]] ObjectLayer GetObjectLayer(BodyID id) const;
    [[nodiscard]] BroadPhaseLayer GetBroadPhaseLayer(BodyID id) const;
    [[nodiscard]] bool IsSensor(BodyID id) const;
    [[nodiscard]] float GetFriction(BodyID id) const;
    [[nodiscard]] float GetRestitution(BodyID id) const;
    [[nodiscard]] float GetLinearDamping(BodyID id) const;
    [[nodiscard]] float GetAngularDamping(BodyID id) const;
    [[nodiscard]] float GetGravityFactor(BodyID id) const;
    /// 1 / mass in 1/kg; 0 for static and kinematic bodies.
    [[nodiscard]] float GetInverseMass(BodyID id) const;

private:
    BulletWorld& m_world;
};

}  // namespace kavo::physics
