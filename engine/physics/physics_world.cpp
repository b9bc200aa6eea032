/*
 * Owns the simulation's lifetime and translates body descriptions into bodies. Init builds the
 * layer tables, physics system, contact listener, hull table and character table as one heap
 * block, and Shutdown frees them together, so pointers handed out by the getters are valid only
 * between the two. Stepping goes to the physics system and is timed for the statistics, whereas
 * characters are moved one by one through their own call. Before Init, calls that need the
 * simulation do nothing or return an empty result.
 */
#include "engine/physics/physics_world.h"

#include <chrono>

#include "engine/core/log.h"
#include "engine/physics/bodies/body_creation_settings.h"
#include "engine/physics/bodies/body_interface.h"
#include "engine/physics/bodies/motion_type.h"
#include "engine/physics/bodies/object_layers.h"
#include "engine/physics/bodies/physics_contact_listener.h"
#include "engine/physics/physics_system.h"
#include "engine/physics/private/floating_point.h"
#include "engine/physics/bodies/shape.h"

namespace kavo::physics {

using core::Log;
using core::LogLevel;

struct PhysicsWorld::Impl {
    explicit Impl(std::uint32_t maxBodies)
        : system(maxBodies, broadPhaseLayers, objectLayerPairs), contactListener(system.GetBodyInterface()) {}

    // The layer tables come first: the system reads them for its whole life.
    BroadPhaseLayerMapping broadPhaseLayers;
    ObjectLayerMatrixFilter objectLayerPairs;
    PhysicsSystem system;
    // Declared after the system because it is constructed from the system's body interface;
    // members are built in declaration order and destroyed in reverse.
    PhysicsContactListener contactListener;
    // A hull's id is its index here. Entries are only appended, so ids already given out stay
    // correct.
    std::vector<std::vector<glm::vec3>> convexHulls;
    std::vector<PhysicsCharacterSlot> characters;
};

PhysicsWorld::PhysicsWorld(const PhysicsSettings& settings) : m_settings(settings) {}

PhysicsWorld::~PhysicsWorld() { Shutdown(); }

bool PhysicsWorld::Init(const PhysicsSettings& settings) {
    if (m_initialized) {
        return true;
    }
    m_settings = settings;
    // Normally empty already, since Shutdown resets it. It holds something only if an earlier Init
    // was cut short by an exception before m_initialized was set.
    m_impl.reset();
    m_impl = std::make_unique<Impl>(m_settings.maxBodies);
    m_impl->system.SetContactListener(&m_impl->contactListener);
    m_impl->system.SetGravity(m_settings.gravity);
    // Keeps a timing from before an earlier Shutdown out of the new simulation's statistics.
    m_lastStepMs = 0.0;
    m_initialized = true;
    Log(LogLevel::Info, "Physics", "Physics world initialized (max bodies: {})", m_settings.maxBodies);
    return true;
}

void PhysicsWorld::Shutdown() {
    if (!m_initialized) {
        return;
    }
    // Releases the characters while the system, layer tables and listener all still exist.
    m_impl->characters.clear();
    m_impl.reset();
    m_initialized = false;
    Log(LogLevel::Info, "Physics", "Physics world shut down");
}

void PhysicsWorld::SetGravity(const glm::vec3& gravity) {
    if (!m_initialized) {
        return;
    }
    // GetGravity reads the settings, not the simulation, so both copies have to change together.
    m_settings.gravity = gravity;
    m_impl->system.SetGravity(gravity);
}

void PhysicsWorld::Step(float dt) {
    if (!m_initialized) {
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    // The caller's dt is used, not the settings' fixedStep. With a dt of 1/60 and 2 collision
    // steps, each sub-step covers 1/120 of a second.
    m_impl->system.Update(dt, m_settings.collisionSteps);
    m_lastStepMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

PhysicsStats PhysicsWorld::GetStats() const {
    if (!m_initialized) {
        return {};
    }
    return {.bodies = m_impl->system.GetNumBodies(),
            .activeBodies = m_impl->system.GetNumActiveBodies(),
            .contacts = m_impl->system.GetNumContacts(),
            .lastStepMs = m_lastStepMs};
}

// Works in three stages: build a shape for the description's kind, fill the creation settings,
// then hand both to the body interface. Failures up to the second stage return before anything is
// added to the simulation.
BodyID PhysicsWorld::AddBody(const BodyDesc& desc, const glm::vec3& position, const glm::quat& rotation) {
    if (!m_initialized) {
        return kInvalidBodyId;
    }
    MaskFloatingPointExceptions();

    ShapeResult shape;
    switch (desc.shape.kind) {
        case 0:
            shape = CreateSphereShape(desc.shape.radius);
            break;
        case 1:
            shape = CreateBoxShape(desc.shape.halfExtents, 0.05f);
            break;
        case 2:
            shape = CreateCapsuleShape(desc.shape.halfHeight, desc.shape.capsuleRadius);
            break;
        case 3: {
            // The unsigned cast lets one comparison reject both ends of the range: a 32-bit id of
            // -1, which AddConvexHull returns when not initialised, becomes 4294967295 and fails
            // the test below.
            const auto hullId = static_cast<std::uint32_t>(desc.shape.convexHullId);
            if (hullId >= m_impl->convexHulls.size()) {
                Log(LogLevel::Error, "Physics", "AddBody: invalid convex hull id {}", hullId);
                return kInvalidBodyId;
            }
            ConvexHullShapeSettings hull;
            // The stored points stay in the table, so many bodies can be made from one hull id.
            hull.points = m_impl->convexHulls[hullId];
            hull.maxConvexRadius = 0.05f;
            hull.maxErrorConvexRadius = 0.05f;
            hull.hullTolerance = 0.001f;
            shape = CreateConvexHullShape(hull);
            if (!shape.IsValid()) {
                Log(LogLevel::Error, "Physics", "AddBody: convex hull creation failed: {}", shape.error);
                return kInvalidBodyId;
            }
            break;
        }
        // An unknown kind is refused without a log line, unlike a bad hull id or an invalid shape.
        default:
            return kInvalidBodyId;
    }
    // Catches bad spheres, boxes and capsules; a failed hull has already returned with its own
    // message.
    if (!shape.IsValid()) {
        // A description read from a file may carry sizes no shape can have.
        Log(LogLevel::Error, "Physics", "AddBody: invalid shape: {}", shape.error);
        return kInvalidBodyId;
    }

    BodyCreationSettings settings;
    settings.shape = shape.shape;
    settings.position = position;
    settings.rotation = rotation;  // normalised by the body interface; zero length = identity
    settings.userData = 0;
    settings.objectLayer = desc.layer;
    settings.motionType = MotionTypeFromByte(desc.motionType);
    settings.isSensor = desc.isTrigger;
    if (settings.motionType == EMotionType::Dynamic) {
        settings.friction = desc.friction;
        settings.restitution = desc.restitution;
        settings.linearDamping = desc.linearDamping;
        settings.angularDamping = desc.angularDamping;
        settings.gravityFactor = desc.gravityFactor;
        // Zero, negative and NaN masses all fail this comparison and leave the mass to be derived
        // from the shape.
        if (desc.mass > 0.0f) {
            settings.overrideMassProperties = EOverrideMassProperties::CalculateInertia;
            settings.mass = desc.mass;
        }
    }
    // Static bodies do not move, so they are added without being woken; kinematic and dynamic ones
    // start active.
    const EActivation activation =
        settings.motionType == EMotionType::Static ? EActivation::DontActivate : EActivation::Activate;
    return m_impl->system.GetBodyInterface().CreateAndAddBody(settings, activation);
}

void PhysicsWorld::GetBodyTransform(BodyID id, glm::vec3& position, glm::quat& rotation) const {
    if (m_initialized) {
        m_impl->system.GetBodyInterface().GetPositionAndRotation(id, position, rotation);
    }
}

void PhysicsWorld::UpdateCharacter(std::uint32_t slot, float dt, const glm::vec3& gravity) {
    if (!m_initialized || slot >= m_impl->characters.size()) {
        return;
    }
    // This reference points into the table that GetCharacters exposes, so it holds only as long as
    // the vector is not resized.
    const PhysicsCharacterSlot& entry = m_impl->characters[slot];
    if (!entry.inUse || !entry.character) {
        return;
    }
    MaskFloatingPointExceptions();
    // Built afresh for each move with a pointer to the live matrix, so a changed layer rule or
    // slot layer applies from the character's next update.
    const ShapeQueryFilter filter{&m_impl->objectLayerPairs, entry.objectLayer};
    // Step does not move characters, so the caller runs this for each slot. The gravity used is
    // the argument, which may differ from the world's own.
    entry.character->ExtendedUpdate(dt, gravity, ExtendedUpdateSettings{}, filter);
}

std::vector<PhysicsCharacterSlot>* PhysicsWorld::GetCharacters() {
    return m_initialized ? &m_impl->characters : nullptr;
}

std::int32_t PhysicsWorld::AddConvexHull(std::vector<glm::vec3> points) {
    if (!m_initialized) {
        return -1;
    }
    // The points are not checked here. An unusable list still receives an id, and the failure
    // appears when AddBody tries to build the shape.
    m_impl->convexHulls.push_back(std::move(points));
    // The first hull gets id 0, the second 1. Numbering restarts after Shutdown and Init, so hulls
    // must be registered again.
    return static_cast<std::int32_t>(m_impl->convexHulls.size() - 1);
}

// The pointer is borrowed: Shutdown destroys the object behind it, so fetch it again after a later
// Init.
PhysicsSystem* PhysicsWorld::GetPhysicsSystem() { return m_initialized ? &m_impl->system : nullptr; }

BodyInterface* PhysicsWorld::GetBodyInterface() {
    return m_initialized ? &m_impl->system.GetBodyInterface() : nullptr;
}

ObjectLayerMatrixFilter* PhysicsWorld::GetObjectLayerMatrix() {
    return m_initialized ? &m_impl->objectLayerPairs : nullptr;
}

}  // namespace kavo::physics
