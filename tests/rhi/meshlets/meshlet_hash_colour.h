#pragma once

// The CPU's copy of the hash the meshlet views paint an id with (the
// resolve's colorize mode and the visibility debug view): a PCG-style
// integer hash whose low three bytes are red, green and blue.

#include <array>
#include <cstdint>

namespace kavo::test {

inline std::array<float, 3> MeshletHashColour(std::uint32_t id) {
    std::uint32_t h = id * 747796405u + 2891336453u;
    h ^= h >> 16;
    h *= 2146121005u;
    h ^= h >> 15;
    h *= 2221713035u;
    h ^= h >> 16;
    return {static_cast<float>(h & 255u) / 255.0f, static_cast<float>((h >> 8) & 255u) / 255.0f,
            static_cast<float>((h >> 16) & 255u) / 255.0f};
}

}  // namespace kavo::test
