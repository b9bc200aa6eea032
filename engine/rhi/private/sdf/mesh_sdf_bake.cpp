/*
 * Turns analytic shapes into volumes of half-float distances. BakeMeshSDFSamples walks the grid in
 * storage order, evaluates AnalyticSDF at each voxel centre and packs the result through
 * TruncateToHalf, so equal inputs give equal bits. The log line evaluates the shape directly and
 * so shows distances before truncation.
 */
#include "engine/rhi/private/sdf/mesh_sdf_bake.h"

#include <algorithm>
#include <bit>

#include <fmt/format.h>
#include <glm/vec3.hpp>

#include "engine/rhi/private/sdf/analytic_sdf.h"

namespace kavo::rhi {

std::uint16_t TruncateToHalf(float value) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const auto sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
    const std::uint32_t exponent = (bits >> 23) & 0xFFu;
    if (exponent <= 112) {
        return sign;
    }
    // 143 - 112 is 31, the half exponent kept for infinities and NaNs, so the clamp must come
    // before the packing below. 1.0 has exponent 127 and packs as 15 << 10, 0x3C00.
    if (exponent >= 143) {
        return static_cast<std::uint16_t>(sign | 0x7BFFu);
    }
    return static_cast<std::uint16_t>(sign | ((exponent - 112) << 10) | ((bits & 0x7FFFFFu) >> 13));
}

float MeshSdfVoxelCentre(std::uint32_t i) {
    // Centres sit half a voxel inside the cube: i = 0 gives -1.453125 and i = 31 gives 1.453125.
    return (static_cast<float>(i) + 0.5f) * kMeshSdfVoxel - kMeshSdfExtent;
}

void BakeMeshSDFSamples(std::uint32_t type, std::span<std::uint16_t, kMeshSdfSampleCount> samples) {
    if (AnalyticSDFName(type) == "?") {
        // No shape: every sample is +0, whose half bits are all zero.
        std::fill(samples.begin(), samples.end(), std::uint16_t{0});
        return;
    }
    std::size_t index = 0;
    for (std::uint32_t z = 0; z < kMeshSdfResolution; ++z) {
        for (std::uint32_t y = 0; y < kMeshSdfResolution; ++y) {
            for (std::uint32_t x = 0; x < kMeshSdfResolution; ++x) {
                const glm::vec3 p(MeshSdfVoxelCentre(x), MeshSdfVoxelCentre(y), MeshSdfVoxelCentre(z));
                samples[index++] = TruncateToHalf(AnalyticSDF(type, p));
            }
        }
    }
}

std::string FormatMeshSDFSampleLine(std::uint32_t type) {
    return fmt::format("Aurora {} SDF samples: center={:.3f} mid-face={:.3f} far={:.3f}", AnalyticSDFName(type),
                       AnalyticSDF(type, glm::vec3(0.0f)), AnalyticSDF(type, glm::vec3(1.0f, 0.0f, 0.0f)),
                       AnalyticSDF(type, glm::vec3(1.5f)));
}

}  // namespace kavo::rhi
