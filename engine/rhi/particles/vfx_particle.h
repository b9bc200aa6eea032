#pragma once

#include <random>

#include <glm/vec3.hpp>

#include "engine/rhi/particles/cpu_particle.h"
#include "engine/rhi/particles/vfx_emitter_desc.h"

namespace kavo::rhi {

/// Starts a particle in `slot`: at `origin`, at rest, white, size 0.25,
/// rotation 0, age 0, the emitter's lifetime, alive; then every spawn module
/// of the emitter in module order, drawing from `generator`.
void SpawnVFXParticle(const VFXEmitterDesc& desc, CPUParticle& slot, const glm::vec3& origin,
                      std::mt19937& generator);

/// One step of dt seconds of a live particle: the update modules (with the
/// life fraction taken before ageing), integration, the collision modules
/// (a killing one ends them), then ageing; it dies when its age reaches its
/// lifetime. `collided` tells whether a collision module fired this step.
void UpdateVFXParticle(const VFXEmitterDesc& desc, CPUParticle& particle, float dt);

}  // namespace kavo::rhi
