#pragma once

namespace kavo::core {
class World;
}

namespace kavo::physics {

class PhysicsWorld;

namespace physics_system {

/// Connects entities to the physics world: stores the world (process-wide),
/// empties the body-to-entity map and adds "PhysicsAddBodies" (phase 1,
/// order -10) and "PhysicsStep" (phase 1, order 0) to the ECS world. The
/// physics world must outlive the systems' use of it.
void Register(core::World& world, PhysicsWorld& physics);

/// "PhysicsAddBodies": destroys the bodies of entities that are gone, lost
/// their RigidBody or changed its body id, then makes a body for every
/// entity holding RigidBody, Transform and PhysicsBodyTag and moves the
/// entity on to PhysicsBodyCreated (also when no body could be made: it is
/// not retried). Nothing while the physics world is absent or not initialised.
void AddBodies(core::World& world, double dt);

/// "PhysicsStep": carries kinematic entities' transforms to their bodies,
/// steps the simulation by dt and writes dynamic bodies' poses back into
/// their transforms (scale untouched). Nothing while the physics world is
/// absent or not initialised.
void Step(core::World& world, double dt);

}  // namespace physics_system
}  // namespace kavo::physics
