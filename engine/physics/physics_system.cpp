/*
 * Forwards a small engine-facing interface to one Bullet simulation object, which holds the state.
 * The body interface and the narrow phase query are built on that same object, so changes made
 * through one are seen by the others.
 */
#include "engine/physics/physics_system.h"

#include "engine/physics/private/bullet_math.h"
#include "engine/physics/private/bullet_world.h"

namespace kavo::physics {

PhysicsSystem::PhysicsSystem(std::uint32_t maxBodies, const BroadPhaseLayerMapping& broadPhaseLayers,
                             const ObjectLayerMatrixFilter& objectLayerPairs)
    : m_world(std::make_unique<BulletWorld>(maxBodies, broadPhaseLayers, objectLayerPairs)),
      m_bodyInterface(std::make_unique<BodyInterface>(*m_world)),
      m_narrowPhaseQuery(std::make_unique<NarrowPhaseQuery>(*m_world)) {}

// Defined here, where BulletWorld is a complete type, because the header only forward-declares it
// and unique_ptr needs the full type to delete it.
PhysicsSystem::~PhysicsSystem() = default;

void PhysicsSystem::SetContactListener(ContactListener* listener) { m_world->listener = listener; }

void PhysicsSystem::SetGravity(const glm::vec3& gravity) {
    m_world->gravity = gravity;
    m_world->world->setGravity(ToBt(gravity));
    // Comes after Bullet's setGravity, which can write the plain vector into active bodies and so
    // overwrite per-body gravity.
    m_world->ApplyGravityToAll();
}

glm::vec3 PhysicsSystem::GetGravity() const { return m_world->gravity; }

void PhysicsSystem::Update(float dt, std::uint32_t collisionSteps) { m_world->Step(dt, collisionSteps); }

std::uint32_t PhysicsSystem::GetNumBodies() const { return m_world->bodyCount; }

std::uint32_t PhysicsSystem::GetNumActiveBodies() const {
    std::uint32_t active = 0;
    const btCollisionObjectArray& objects = m_world->world->getCollisionObjectArray();
    for (int i = 0; i < objects.size(); ++i) {
        // Kinematic bodies count while active, since only the static flag excludes an object.
        if (!objects[i]->isStaticObject() && objects[i]->isActive()) {
            ++active;
        }
    }
    return active;
}

std::uint32_t PhysicsSystem::GetMaxBodies() const { return m_world->maxBodies; }

std::uint32_t PhysicsSystem::GetNumContacts() const { return m_world->TouchingPairCount(); }

}  // namespace kavo::physics
