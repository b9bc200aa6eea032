#pragma once

#include <cstdint>
#include <random>
#include <span>

#include <glm/vec3.hpp>

#include "engine/rhi/particles/cpu_particle.h"
#include "engine/rhi/particles/vfx/vfx_emitter_desc.h"

namespace kavo::rhi {

/// Starts a particle in `slot`: at `origin`, at rest, white, size 0.25,
/// rotation 0, age 0, the emitter's lifetime, alive; then every spawn module
/// of the emitter in module order, drawing from `generator`.
void SpawnVFXParticle(const VFXEmitterDesc& desc, CPUParticle& slot, const glm::vec3& origin, std::mt19937& generator);

/// One step of dt seconds of a live particle: the update modules (with the
/// life fraction taken before ageing), integration, the collision modules
/// (a killing one ends them), then ageing; it dies when its age reaches its
/// lifetime. `collided` tells whether a collision module fired this step.
void UpdateVFXParticle(const VFXEmitterDesc& desc, CPUParticle& particle, float dt);

/// UpdateVFXParticle of every slot of `pool` that `slots` names (each slot
/// once, live ones only): the same results as one call per slot, but module
/// by module over all of them, so each module's parameters are read once.
/// `lifeFractions` is scratch with one entry per slot named.
void UpdateVFXParticles(const VFXEmitterDesc& desc, std::span<CPUParticle> pool, std::span<const std::uint32_t> slots,
                        std::span<float> lifeFractions, float dt);

}  // namespace kavo::rhi
