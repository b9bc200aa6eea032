#pragma once

namespace kavo::core {
class World;
}

namespace kavo::rhi {

class ParticleManager;
class ParticleForceManager;

namespace particle_system {

/// Adds "ParticleUpdate" (phase 1, order 50) to the world and logs "Particle
/// system registered". Each fixed step it spawns and moves the particles of
/// every active ParticleEmitter's pool (see Run). `forces` may be null. Both
/// managers must outlive the world's use of the system.
void Register(core::World& world, ParticleManager& particles, ParticleForceManager* forces);

/// One step of dt seconds over every entity with a Transform and a
/// ParticleEmitter, in the world's storage order: an active emitter naming
/// an existing pool spawns into it from the entity's position at its rate,
/// then every live particle of the pool ages (dying at its lifetime before
/// it moves), takes the emitter's gravity and linear drag and the enabled
/// global forces in list order, moves, and takes its colour and size over
/// life. An inactive emitter leaves its pool as it is.
void Run(core::World& world, ParticleManager& particles, const ParticleForceManager* forces, float dt);

}  // namespace particle_system
}  // namespace kavo::rhi
