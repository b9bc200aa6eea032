#pragma once

#include <cstdint>

#include <glm/glm.hpp>

// The deterministic building blocks of the mesh generators declared on
// MeshData (engine/rhi/mesh_data.h), which procedural_mesh.cpp
// implements. Exposed so that tests can pin the random streams down.
namespace kavo::rhi::procedural_mesh {

/// 2π and π as the generators use them (single precision).
inline constexpr float kTwoPi = 6.2831855f;
inline constexpr float kPi = 3.1415927f;

/// lowbias32 integer hash (wrapping unsigned arithmetic).
[[nodiscard]] std::uint32_t Hash(std::uint32_t x);
/// (Hash(x) & 0xFFFFFF) / 16777215: a float in [0, 1].
[[nodiscard]] float HashUnit(std::uint32_t x);
/// HashUnit(x) - 0.5: a float in [-0.5, 0.5].
[[nodiscard]] float HashSigned(std::uint32_t x);

/// Trilinear value noise on the integer lattice with smoothstep weights; in [0, 1).
[[nodiscard]] float ValueNoise(const glm::vec3& p, std::uint32_t seed);

/// The tree's random stream: one hash per call of a running counter mixed with the seed.
class TreeRandom {
public:
    explicit TreeRandom(std::int32_t seed) : m_seed(seed) {}
    /// The next value in [0, 1).
    [[nodiscard]] float Next();

private:
    std::int32_t m_seed = 0;
    std::uint32_t m_counter = 0;
};

}  // namespace kavo::rhi::procedural_mesh
