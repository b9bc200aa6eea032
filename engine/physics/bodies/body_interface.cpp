/*
 * Turns calls on body ids into reads and writes of BulletWorld's records and of the Bullet rigid
 * bodies they point to. Calls look the record up afresh and keep no pointer, so an id that died
 * since the last call finds nothing. Placements, velocities, forces and impulses are tested for
 * finiteness before they are passed on; the setters do this after the id test, so a dead id stays
 * silent. Motion type, layer, user data and gravity factor come from the record, while velocity,
 * friction and damping come from the Bullet body. Callers' positions refer to the shape's origin,
 * Bullet's to the centre of mass.
 */
#include "engine/physics/bodies/body_interface.h"

#include <cmath>

#include "engine/core/log.h"
#include "engine/physics/private/bullet_math.h"
#include "engine/physics/private/bullet_world.h"

namespace kavo::physics {

namespace {

// A value of the body's record, or the fallback when the id names no body.
template <typename T, typename Fn>
T ReadRecord(const BulletWorld& world, BodyID id, T fallback, Fn&& read) {
    // T is deduced from the fallback, so the fallback's type fixes the return type and whatever
    // read returns is converted to it. The fallback can equal a real body's value; callers that
    // must tell the two apart ask IsValid.
    const BodyRecord* record = world.Find(id);
    return record != nullptr ? read(*record) : fallback;
}

// Shortens a vector to maxLength and keeps its direction: (6, 8, 0) has length 10, so a limit of 5
// scales it by 0.5 to (3, 4, 0). A zero vector is not longer than a limit of 0 or more, so it
// never reaches the division.
glm::vec3 Clamped(const glm::vec3& v, float maxLength) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > maxLength ? v * (maxLength / length) : v;
}

bool IsFinite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool IsFinite(const glm::quat& q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// Bullet's broad phase does not survive a NaN or an infinity: such values are
// stopped here, at the one door every caller (scripts, commands, files) uses.
void WarnNonFinite(const char* call, const char* what) {
    core::Log(core::LogLevel::Warning, "Physics", "{}: ignored a non-finite {}", call, what);
}

}  // namespace

BodyID BodyInterface::CreateAndAddBody(const BodyCreationSettings& settings, EActivation activation) {
    // Runs before Create, so a refused description makes no body and uses up no id. A zero-length
    // rotation is finite and passes; it becomes the identity later.
    if (!IsFinite(settings.position) || !IsFinite(settings.rotation) || !IsFinite(settings.linearVelocity) ||
        !IsFinite(settings.angularVelocity)) {
        core::Log(core::LogLevel::Warning, "Physics",
                  "CreateAndAddBody: refused a body whose position, rotation or velocity is not finite");
        return kInvalidBodyId;
    }
    return m_world.Create(settings, activation);
}

void BodyInterface::RemoveBody(BodyID id) {
    if (BodyRecord* record = m_world.Find(id)) {
        m_world.Remove(*record);
    }
}

void BodyInterface::DestroyBody(BodyID id) { m_world.Destroy(id); }

bool BodyInterface::IsAdded(BodyID id) const {
    const BodyRecord* record = m_world.Find(id);
    return record != nullptr && record->added;
}

bool BodyInterface::IsValid(BodyID id) const { return m_world.Find(id) != nullptr; }

void BodyInterface::GetPositionAndRotation(BodyID id, glm::vec3& position, glm::quat& rotation) const {
    const BodyRecord* record = m_world.Find(id);
    if (record == nullptr) {
        position = glm::vec3(0.0f);
        rotation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
        return;
    }
    const btTransform& transform = record->body->getWorldTransform();
    // The rotation comes first because the next line uses it. Bullet's origin is the centre of
    // mass, so the stored local offset is rotated into world axes and subtracted: with the centre
    // of mass at (5, 5, 5), an offset of (0, 1, 0) and a quarter turn about z, the rotated offset
    // is (-1, 0, 0) and the position (6, 5, 5).
    rotation = ToGlm(transform.getRotation());
    position = ToGlm(transform.getOrigin()) - rotation * record->centerOfMass;
}

glm::vec3 BodyInterface::GetPosition(BodyID id) const {
    glm::vec3 position;
    glm::quat rotation;
    // Writes both outputs on every path, dead id included, so the uninitialised locals are never
    // returned unset.
    GetPositionAndRotation(id, position, rotation);
    return position;
}

glm::quat BodyInterface::GetRotation(BodyID id) const {
    glm::vec3 position;
    glm::quat rotation;
    GetPositionAndRotation(id, position, rotation);
    return rotation;
}

void BodyInterface::SetPositionAndRotation(BodyID id, const glm::vec3& position, const glm::quat& rotation,
                                           EActivation activation) {
    BodyRecord* record = m_world.Find(id);
    if (record == nullptr) {
        return;
    }
    if (!IsFinite(position) || !IsFinite(rotation)) {
        WarnNonFinite("SetPositionAndRotation", "position or rotation");
        return;
    }
    m_world.SetTransform(*record, position, rotation, false);
    // A static body is moved but not woken. With DontActivate, this call does not wake a sleeping
    // body at its new place.
    if (activation == EActivation::Activate && record->motionType != EMotionType::Static) {
        record->body->activate(true);
    }
}

glm::vec3 BodyInterface::GetLinearVelocity(BodyID id) const {
    const BodyRecord* record = m_world.Find(id);
    return record != nullptr && record->motionType != EMotionType::Static ? ToGlm(record->body->getLinearVelocity())
                                                                            : glm::vec3(0.0f);
}

void BodyInterface::SetLinearVelocity(BodyID id, const glm::vec3& velocity) {
    BodyRecord* record = m_world.Find(id);
    // Kinematic bodies pass this test, unlike in AddForce and AddImpulse, because a set velocity
    // is how they can be driven.
    if (record == nullptr || record->motionType == EMotionType::Static) {
        return;
    }
    if (!IsFinite(velocity)) {
        WarnNonFinite("SetLinearVelocity", "velocity");
        return;
    }
    record->body->setLinearVelocity(ToBt(Clamped(velocity, record->maxLinearVelocity)));
    // Setting a zero velocity does not wake a sleeping body, so stopping a body at rest costs no
    // extra simulation.
    if (velocity != glm::vec3(0.0f)) {
        record->body->activate(true);
    }
}

glm::vec3 BodyInterface::GetAngularVelocity(BodyID id) const {
    const BodyRecord* record = m_world.Find(id);
    return record != nullptr && record->motionType != EMotionType::Static ? ToGlm(record->body->getAngularVelocity())
                                                                            : glm::vec3(0.0f);
}

glm::vec3 BodyInterface::GetPointVelocity(BodyID id, const glm::vec3& point) const {
    const BodyRecord* record = m_world.Find(id);
    if (record == nullptr || record->motionType == EMotionType::Static) {
        return glm::vec3(0.0f);
    }
    const btRigidBody& body = *record->body;
    // Bullet expects the offset from the centre of mass in world axes, not rotated into the body's
    // frame, and returns linear + angular x offset. Linear (1, 0, 0), angular (0, 0, 2) and offset
    // (0, 3, 0) give (1, 0, 0) + (-6, 0, 0) = (-5, 0, 0).
    return ToGlm(body.getVelocityInLocalPoint(ToBt(point) - body.getCenterOfMassPosition()));
}

void BodyInterface::AddForce(BodyID id, const glm::vec3& force, EActivation activation) {
    BodyRecord* record = m_world.Find(id);
    if (record == nullptr || record->motionType != EMotionType::Dynamic) {
        return;
    }
    if (!IsFinite(force)) {
        WarnNonFinite("AddForce", "force");
        return;
    }
    record->body->applyCentralForce(ToBt(force));
    // Unlike SetLinearVelocity, this wakes the body even when the vector is zero; a caller that
    // applies a force each frame and wants the body to be able to sleep passes DontActivate.
    if (activation == EActivation::Activate) {
        record->body->activate(true);
    }
}

void BodyInterface::AddImpulse(BodyID id, const glm::vec3& impulse) {
    BodyRecord* record = m_world.Find(id);
    if (record == nullptr || record->motionType != EMotionType::Dynamic) {
        return;
    }
    if (!IsFinite(impulse)) {
        WarnNonFinite("AddImpulse", "impulse");
        return;
    }
    // Changes the velocity at once by impulse / mass: 10 N s on a 2 kg body free on that axis adds
    // 5 m/s.
    record->body->applyCentralImpulse(ToBt(impulse));
    record->body->activate(true);
}

void BodyInterface::ActivateBody(BodyID id) {
    BodyRecord* record = m_world.Find(id);
    if (record != nullptr && record->motionType != EMotionType::Static) {
        // The argument true forces activation; without it Bullet ignores the call for kinematic
        // bodies.
        record->body->activate(true);
    }
}

void BodyInterface::DeactivateBody(BodyID id) {
    BodyRecord* record = m_world.Find(id);
    if (record != nullptr && record->motionType != EMotionType::Static) {
        // Bullet ignores this state change on a body whose deactivation is disabled, so such a
        // body stays awake.
        record->body->setActivationState(ISLAND_SLEEPING);
    }
}

bool BodyInterface::IsActive(BodyID id) const {
    const BodyRecord* record = m_world.Find(id);
    // A body that Bullet has only marked as wanting to sleep still counts as active.
    return record != nullptr && record->motionType != EMotionType::Static && record->body->isActive();
}

std::uint64_t BodyInterface::GetUserData(BodyID id) const {
    // The explicit 64-bit zero matters: a plain 0 would deduce T as int and cut the user data
    // down.
    return ReadRecord(m_world, id, std::uint64_t{0}, [](const BodyRecord& r) { return r.userData; });
}

void BodyInterface::SetUserData(BodyID id, std::uint64_t userData) {
    if (BodyRecord* record = m_world.Find(id)) {
        record->userData = userData;
    }
}

EMotionType BodyInterface::GetMotionType(BodyID id) const {
    return ReadRecord(m_world, id, EMotionType::Static, [](const BodyRecord& r) { return r.motionType; });
}

ObjectLayer BodyInterface::GetObjectLayer(BodyID id) const {
    return ReadRecord(m_world, id, ObjectLayer{0}, [](const BodyRecord& r) { return r.layer; });
}

BroadPhaseLayer BodyInterface::GetBroadPhaseLayer(BodyID id) const {
    // A dead id resolves to object layer 0 first, so the answer is whatever broad phase layer that
    // one maps to.
    return m_world.broadPhaseLayers.GetBroadPhaseLayer(GetObjectLayer(id));
}

bool BodyInterface::IsSensor(BodyID id) const {
    return ReadRecord(m_world, id, false, [](const BodyRecord& r) { return r.sensor; });
}

float BodyInterface::GetFriction(BodyID id) const {
    // The cast keeps the result a float when Bullet is built with double-precision scalars.
    return ReadRecord(m_world, id, 0.0f, [](const BodyRecord& r) { return static_cast<float>(r.body->getFriction()); });
}

float BodyInterface::GetRestitution(BodyID id) const {
    return ReadRecord(m_world, id, 0.0f, [](const BodyRecord& r) { return static_cast<float>(r.body->getRestitution()); });
}

float BodyInterface::GetLinearDamping(BodyID id) const {
    return ReadRecord(m_world, id, 0.0f, [](const BodyRecord& r) { return static_cast<float>(r.body->getLinearDamping()); });
}

float BodyInterface::GetAngularDamping(BodyID id) const {
    return ReadRecord(m_world, id, 0.0f, [](const BodyRecord& r) { return static_cast<float>(r.body->getAngularDamping()); });
}

float BodyInterface::GetGravityFactor(BodyID id) const {
    return ReadRecord(m_world, id, 0.0f, [](const BodyRecord& r) { return r.gravityFactor; });
}

float BodyInterface::GetInverseMass(BodyID id) const {
    return ReadRecord(m_world, id, 0.0f, [](const BodyRecord& r) {
        // Tests the motion type instead of relying on the inverse mass Bullet holds for a body
        // that forces do not move.
        return r.motionType == EMotionType::Dynamic ? static_cast<float>(r.body->getInvMass()) : 0.0f;
    });
}

}  // namespace kavo::physics
