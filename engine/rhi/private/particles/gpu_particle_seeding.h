#pragma once

#include <array>
#include <cstdint>
#include <span>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/rhi/particles/gpu_emitter_params.h"
#include "engine/rhi/particles/gpu_particle.h"
#include "engine/rhi/particles/vfx/vfx_system_asset.h"
#include "engine/rhi/renderer_settings.h"

namespace kavo::rhi {

/// Each channel clamped to 0..1, scaled to 255 and rounded half up; R in
/// bits 0-7 up to A in bits 24-31, as the shader's unpackUnorm4x8 reads it.
[[nodiscard]] std::uint32_t PackColorRGBA8(const glm::vec4& color);

/// The settings emitter: one block over particles 0 .. r.particles.gpu - 1.
[[nodiscard]] GPUEmitterParams BuildGPUEmitterParams(const RendererSettings& settings);

/// Writes the emitter's range of the array with deterministic low-discrepancy
/// particles, already spread over their lives as if they had been flying.
/// Indices past the end of the array are left out.
void SeedGPUParticles(std::span<Particle> particles, const GPUEmitterParams& emitter);

/// The emitters a VFX system asset gives the GPU pool: at most eight, each
/// granted min(maxParticles, pool left) particles in asset order.
struct GPUEmitterSet {
    std::array<GPUEmitterParams, kMaxGPUEmitters> emitters{};
    std::uint32_t emitterCount = 0;
    std::uint32_t particleCount = 0;  // particles granted over all emitters
};

/// Maps the asset's modules onto emitter blocks placed at position (later
/// modules overwrite earlier ones; the launch cone comes from the velocity box).
[[nodiscard]] GPUEmitterSet MapVFXSystemToGPUEmitters(const VFXSystemAsset& asset, const glm::vec3& position);

}  // namespace kavo::rhi
