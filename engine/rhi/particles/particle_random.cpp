/*
 * Keeps one Mersenne Twister per thread; seeding goes through the same accessor, so it resets only
 * the calling thread's sequence.
 */
#include "engine/rhi/particles/particle_random.h"

namespace kavo::rhi {

namespace {

std::mt19937 MakeSeededFromDevice() {
    std::random_device device;
    return std::mt19937(device());
}

}  // namespace

std::mt19937& ParticleRandom() {
    thread_local std::mt19937 generator = MakeSeededFromDevice();
    return generator;
}

void SeedParticleRandom(std::uint32_t seed) {
    ParticleRandom().seed(seed);
}

}  // namespace kavo::rhi
