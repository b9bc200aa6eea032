#pragma once

#include <cstdint>
#include <random>

namespace kavo::rhi {

/// The CPU particle system's generator: one per thread, seeded once from the
/// system's random device on first use, so runs differ from one another.
/// Draw uniforms from it with VFXUniform.
[[nodiscard]] std::mt19937& ParticleRandom();

/// Reseeds the calling thread's generator, for runs that must repeat (tests).
void SeedParticleRandom(std::uint32_t seed);

}  // namespace kavo::rhi
