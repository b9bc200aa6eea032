#pragma once

#include "engine/rhi/particles/cpu_particle.h"
#include "engine/rhi/particles/particle_force.h"

namespace kavo::rhi {

/// Changes the particle's velocity by one step of dt seconds of `force`
/// (whatever its `enabled` says; the caller filters). Reads the particle's
/// position and age; a kind above Drag does nothing.
void ApplyParticleForce(const ParticleForce& force, CPUParticle& particle, float dt);

}  // namespace kavo::rhi
