#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace kavo::rhi {

/// Size and depth range of the clustered light grid. Depth slices are spaced
/// exponentially between near and far (view-space distances, metres).
struct ClusterGridParams {
    std::uint32_t dimX = 16;
    std::uint32_t dimY = 9;
    std::uint32_t dimZ = 24;
    float near = 0.1f;
    float far = 500.0f;
};

/// The camera and the point lights to assign. A light is (position xyz in
/// world space, radius); the array is not owned.
struct ClusterGridInput {
    glm::mat4 view{1.0f};
    glm::mat4 projection{1.0f};  // left-handed, depth 0..1
    const glm::vec4* lights = nullptr;
    std::size_t lightCount = 0;
};

/// An axis-aligned box in view space (z = distance along the view direction).
struct ClusterBox {
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};
};

/// Per cluster, where its light list starts in indices and how long it is;
/// the lists hold light positions in the input, increasing, concatenated in
/// cluster order (c = x + dimX * (y + dimY * z)).
struct ClusterGridOutput {
    std::vector<std::uint32_t> offsets;
    std::vector<std::uint32_t> counts;
    std::vector<std::uint32_t> indices;
    // Working storage, kept with the output so that a renderer building the
    // grid every frame into the same output allocates nothing once warm.
    std::vector<ClusterBox> boxes;
    std::vector<std::uint32_t> hitClusters;  // (cluster, light) hits in light order
    std::vector<std::uint32_t> hitLights;
};

/// The view-space box of cluster (x, y, z): its NDC tile's four corners on
/// the near plane, pushed out to the slice's near and far depths.
[[nodiscard]] ClusterBox ComputeClusterBounds(const ClusterGridParams& params, const glm::mat4& inverseProjection,
                                              std::uint32_t x, std::uint32_t y, std::uint32_t z);

/// Assigns every light to every cluster its sphere touches (touching counts)
/// and replaces out with the flattened lists.
void BuildLightClusters(const ClusterGridParams& params, const ClusterGridInput& input, ClusterGridOutput& out);

}  // namespace kavo::rhi
