/*
 * Keeps physics bodies and ECS entities matched in both directions. AddBodies first drops bodies
 * whose entity no longer claims them, then turns tagged entities into bodies and records each
 * pairing in a process-wide map. Step works on entities that have been through that stage:
 * kinematic poses go in, the simulation advances, dynamic poses come out. Both passes fetch the
 * physics world through the same readiness check, so they idle until it is initialised.
 */
#include "engine/physics/physics_ecs_systems.h"

#include <unordered_map>
#include <vector>

#include "engine/core/components/identity_components.h"
#include "engine/core/components/physics_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/core/log.h"
#include "engine/physics/bodies/body_interface.h"
#include "engine/physics/physics_system.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/private/floating_point.h"

namespace kavo::physics::physics_system {

namespace {

// The systems' shared state, process-wide like the systems themselves.
struct SystemState {
    PhysicsWorld* physics = nullptr;
    // Holds only bodies made by AddBodies. Bodies created directly through the physics world are
    // not in it, so the clean-up pass leaves them alone.
    std::unordered_map<BodyID, EntityID> bodyEntities;  // which entity owns each body
    std::vector<EntityID> processed;                    // scratch of one AddBodies pass
};

SystemState& State() {
    static SystemState state;
    return state;
}

// Checked on every pass because the stored world may be registered before its Init or shut down
// later, when its body interface would be null.
PhysicsWorld* ReadyWorld() {
    PhysicsWorld* physics = State().physics;
    return physics != nullptr && physics->IsInitialized() ? physics : nullptr;
}

BodyID ToBodyId(std::int32_t id) { return static_cast<BodyID>(id); }

void DestroyBody(BodyInterface& bodies, BodyID id) {
    bodies.RemoveBody(id);
    bodies.DestroyBody(id);
}

}  // namespace

void Register(core::World& world, PhysicsWorld& physics) {
    SystemState& state = State();
    state.physics = &physics;
    // Entries from an earlier registration would make the next AddBodies pass look up and destroy
    // those ids in the newly given world.
    state.bodyEntities.clear();
    world.AddSystem(core::SystemDescriptor{"PhysicsAddBodies", 1, -10, &AddBodies});
    world.AddSystem(core::SystemDescriptor{"PhysicsStep", 1, 0, &Step});
    core::Log(core::LogLevel::Info, "Physics", "Physics system registered with ECS world");
}

void AddBodies(core::World& world, double /*dt*/) {
    PhysicsWorld* physics = ReadyWorld();
    if (physics == nullptr) {
        return;
    }
    SystemState& state = State();
    BodyInterface& bodies = *physics->GetBodyInterface();

    // Bodies whose entity is gone, lost its RigidBody or now names another body.
    for (auto it = state.bodyEntities.begin(); it != state.bodyEntities.end();) {
        // Liveness is tested before the component lookup. A body stays only if its entity still
        // names it: with 7 mapped to an entity whose bodyId now reads 9, body 7 is destroyed.
        const core::RigidBody* rigid = world.IsAlive(it->second) ? world.GetComponent<core::RigidBody>(it->second) : nullptr;
        if (rigid != nullptr && ToBodyId(rigid->bodyId) == it->first) {
            ++it;
            continue;
        }
        DestroyBody(bodies, it->first);
        // Erasing invalidates the current iterator, so the walk continues from the one erase
        // returns.
        it = state.bodyEntities.erase(it);
    }

    state.processed.clear();
    world.ForEach<core::RigidBody, Transform, core::PhysicsBodyTag>(
        [&](EntityID entity, core::RigidBody& rigid, Transform& transform, core::PhysicsBodyTag&) {
            // Tagged again: the old body goes and a new one is made from the
            // component's current fields.
            const auto previous = state.bodyEntities.find(ToBodyId(rigid.bodyId));
            // The owner must match too. A RigidBody copied from another entity carries that
            // entity's body id, and destroying by id alone would take the original's body away.
            if (previous != state.bodyEntities.end() && previous->second == entity) {
                DestroyBody(bodies, previous->first);
                state.bodyEntities.erase(previous);
            }
            const BodyID id = physics->AddBody(rigid, transform.position, transform.rotation);
            rigid.bodyId = static_cast<std::int32_t>(id);  // the invalid id reads as -1
            if (id != kInvalidBodyId) {
                state.bodyEntities[id] = entity;
                // AddBody sets no velocity, so a dynamic body gets its starting velocity once it
                // exists.
                if (rigid.motionType == 2 && rigid.initialVelocity != glm::vec3(0.0f)) {
                    bodies.SetLinearVelocity(id, rigid.initialVelocity);
                }
            }
            state.processed.push_back(entity);
        });

    // Component changes move rows between archetypes: after the walk.
    for (const EntityID entity : state.processed) {
        world.RemoveComponent<core::PhysicsBodyTag>(entity);
        // An entity tagged a second time already has PhysicsBodyCreated, so it is added only when
        // absent.
        if (world.IsAlive(entity) && !world.HasComponent<core::PhysicsBodyCreated>(entity)) {
            world.AddComponent(entity, core::PhysicsBodyCreated{});
        }
    }
}

void Step(core::World& world, double dt) {
    PhysicsWorld* physics = ReadyWorld();
    if (physics == nullptr) {
        return;
    }
    BodyInterface& bodies = *physics->GetBodyInterface();
    world.ForEach<core::RigidBody, Transform, core::PhysicsBodyCreated>(
        [&](core::RigidBody& rigid, Transform& transform, core::PhysicsBodyCreated&) {
            // This runs before the simulation step so that the step sees this update's kinematic
            // poses. A bodyId of -1 marks an entity whose body could not be made.
            if (rigid.motionType == 1 && rigid.bodyId != -1) {
                bodies.SetPositionAndRotation(ToBodyId(rigid.bodyId), transform.position, transform.rotation,
                                              EActivation::Activate);
            }
        });

    // Only the simulation is paused by this switch. The walks on either side still run, so
    // kinematic bodies keep following their transforms and dynamic transforms are still
    // overwritten with their bodies' current pose.
    if (physics->IsSteppingEnabled()) {
        MaskFloatingPointExceptions();
        physics->Step(static_cast<float>(dt));
    }

    world.ForEach<core::RigidBody, Transform, core::PhysicsBodyCreated>(
        [&](core::RigidBody& rigid, Transform& transform, core::PhysicsBodyCreated&) {
            // Without the -1 test, an entity with no body would be moved to the origin, the pose
            // reported for an unknown id.
            if (rigid.motionType == 2 && rigid.bodyId != -1) {
                physics->GetBodyTransform(ToBodyId(rigid.bodyId), transform.position, transform.rotation);
            }
        });
}

}  // namespace kavo::physics::physics_system
