#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <btBulletDynamicsCommon.h>
#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "engine/physics/bodies/body_creation_settings.h"
#include "engine/physics/bodies/body_id.h"
#include "engine/physics/bodies/contact_listener.h"
#include "engine/physics/bodies/object_layers.h"

namespace kavo::physics {

/// One slot of the body table.
struct BodyRecord {
    std::unique_ptr<btRigidBody> body;  // null while the slot is free
    ShapeRef shape;
    glm::vec3 centerOfMass{0.0f};  // the shape's, in body space: Bullet places bodies at it
    std::uint64_t userData = 0;
    EMotionType motionType = EMotionType::Dynamic;
    ObjectLayer layer = 0;
    float gravityFactor = 1.0f;
    float maxLinearVelocity = 0.0f;
    float maxAngularVelocity = 0.0f;
    std::uint8_t sequence = 0;  // bumped each time the slot is freed
    bool added = false;         // in the simulation
    bool sensor = false;
};

/// Bullet's object-pair test extended by the layer matrix: a pair meets
/// when Bullet's own static/kinematic rules and the matrix both allow it.
class LayerPairFilter : public btOverlapFilterCallback {
public:
    explicit LayerPairFilter(const ObjectLayerMatrixFilter& matrix) : m_matrix(matrix) {}
    bool needBroadphaseCollision(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) const override;

private:
    const ObjectLayerMatrixFilter& m_matrix;
};

/// A dynamics world whose update keeps the forces added before it for every
/// sub-step of the update and steps exactly the sub-steps asked for.
class SubSteppedDynamicsWorld : public btDiscreteDynamicsWorld {
public:
    using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;
    void StepExactly(btScalar dt, int subSteps);
};

/// The simulation's state as Bullet holds it, with the body table and the
/// contact bookkeeping. Private to the physics layer.
class BulletWorld {
public:
    BulletWorld(std::uint32_t maxBodies, const BroadPhaseLayerMapping& broadPhaseLayers,
                const ObjectLayerMatrixFilter& objectLayerPairs);
    ~BulletWorld();
    BulletWorld(const BulletWorld&) = delete;
    BulletWorld& operator=(const BulletWorld&) = delete;

    /// The record an id names, or null.
    [[nodiscard]] BodyRecord* Find(BodyID id);
    [[nodiscard]] const BodyRecord* Find(BodyID id) const;
    /// The id of the body behind a Bullet collision object of this world.
    [[nodiscard]] BodyID IdOf(const btCollisionObject& object) const;

    [[nodiscard]] BodyID Create(const BodyCreationSettings& settings, EActivation activation);
    void Remove(BodyRecord& record);
    void Destroy(BodyID id);
    /// Places the body's shape origin; Bullet's transform sits at the centre of mass.
    void SetTransform(BodyRecord& record, const glm::vec3& position, const glm::quat& rotation, bool teleport);
    void ApplyGravity(BodyRecord& record);
    /// Every dynamic body's gravity: its factor times the world's gravity.
    void ApplyGravityToAll();
    void Step(float dt, std::uint32_t subSteps);
    /// Body pairs touching after the last update.
    [[nodiscard]] std::uint32_t TouchingPairCount() const { return static_cast<std::uint32_t>(m_touching.size()); }

    const BroadPhaseLayerMapping& broadPhaseLayers;
    const ObjectLayerMatrixFilter& objectLayerPairs;
    const std::uint32_t maxBodies;
    std::uint32_t bodyCount = 0;
    glm::vec3 gravity{0.0f, -9.81f, 0.0f};
    ContactListener* listener = nullptr;

    std::unique_ptr<btDefaultCollisionConfiguration> configuration;
    std::unique_ptr<btCollisionDispatcher> dispatcher;
    std::unique_ptr<btDbvtBroadphase> broadphase;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver;
    std::unique_ptr<SubSteppedDynamicsWorld> world;
    LayerPairFilter pairFilter;

private:
    void ClampVelocities();
    void ReportContacts();

    std::vector<BodyRecord> m_records;
    std::vector<std::uint32_t> m_freeSlots;         // last in, first out
    std::vector<std::uint64_t> m_touching;          // body pairs touching after the last update, sorted
    std::vector<std::uint64_t> m_touchingScratch;
    std::vector<std::uint64_t> m_changedScratch;
};

/// The layer a Bullet object was given.
[[nodiscard]] inline ObjectLayer LayerOf(const btCollisionObject& object) {
    return static_cast<ObjectLayer>(object.getUserIndex2());
}

/// True for objects that report contacts but take no collision response.
[[nodiscard]] inline bool IsSensorObject(const btCollisionObject& object) {
    return (object.getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE) != 0;
}

}  // namespace kavo::physics
