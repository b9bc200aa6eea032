#include "engine/rhi/particles/vfx/vfx_curl_noise.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace kavo::rhi {

namespace {

constexpr std::uint32_t kKeyX = 0xFF82C4C9u;
constexpr std::uint32_t kKeyY = 0xFF82C1A3u;
constexpr std::uint32_t kKeyZ = 0xFF82C010u;
constexpr float kEps = 0.001f;
constexpr float kSpan = 0.002f;  // the central difference's width, 2 eps

// One potential channel in [-1, 1), from the bit patterns of the scaled
// coordinates; unsigned arithmetic wraps as the hash needs.
float Channel(std::uint32_t key, float x, float y, float z, float scale) {
    std::uint32_t h = std::bit_cast<std::uint32_t>(x * scale) ^ key;
    h *= 403u;
    h = (h ^ std::bit_cast<std::uint32_t>(y * scale)) * 403u;
    h = (h ^ std::bit_cast<std::uint32_t>(z * scale)) * 403u;
    return static_cast<float>(h & 0xFFFFFFu) * (1.0f / 8388608.0f) - 1.0f;
}

}  // namespace

glm::vec3 CurlNoise(const glm::vec3& p, float scale) {
    if (scale <= 0.0f) {
        scale = 1.0f;
    }
    const float x = p.x;
    const float y = p.y;
    const float z = p.z;
    // Partial derivatives of each channel along each axis; the offset is
    // added before scaling.
    auto dx = [&](std::uint32_t key) {
        return (Channel(key, x + kEps, y, z, scale) - Channel(key, x - kEps, y, z, scale)) / kSpan;
    };
    auto dy = [&](std::uint32_t key) {
        return (Channel(key, x, y + kEps, z, scale) - Channel(key, x, y - kEps, z, scale)) / kSpan;
    };
    auto dz = [&](std::uint32_t key) {
        return (Channel(key, x, y, z + kEps, scale) - Channel(key, x, y, z - kEps, scale)) / kSpan;
    };
    const glm::vec3 curl(dy(kKeyZ) - dz(kKeyY), dz(kKeyX) - dx(kKeyZ), dx(kKeyY) - dy(kKeyX));
    const float m = std::max({std::fabs(curl.x), std::fabs(curl.y), std::fabs(curl.z), 1.0f});
    return m > 1.0f ? curl / m : curl;
}

}  // namespace kavo::rhi
