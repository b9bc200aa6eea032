#pragma once

#include <cstdint>
#include <random>

#include <glm/vec3.hpp>

namespace kavo::rhi {

/// The seed of every VFX instance's generator: instances of one asset stepped
/// alike produce the same particles.
inline constexpr std::uint32_t kVFXSeed = 0xC0FFEE;

/// One uniform draw in [0, 1): the generator's top 24 bits, exact in a float.
[[nodiscard]] inline float VFXUniform(std::mt19937& generator) {
    return static_cast<float>(generator() >> 8) * (1.0f / 16777216.0f);
}

/// A point of the box, axis by axis in the order x, y, z: min + u (max - min)
/// with one draw where max > min, else min without a draw. The number of
/// draws matters: it decides every later value of the generator.
[[nodiscard]] glm::vec3 RandomInBox(std::mt19937& generator, const glm::vec3& min, const glm::vec3& max);

}  // namespace kavo::rhi
