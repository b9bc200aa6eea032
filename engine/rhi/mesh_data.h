#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace kavo::rhi {

/// One vertex, exactly 100 bytes with no padding. The same bytes are the
/// scene pipelines' vertex input, the skinning source, the acceleration
/// structure vertex format and the cooked model file's vertex record, so the
/// layout must not change.
struct MeshVertex {
    glm::vec3 position{0.0f};  // model space
    glm::vec3 normal{0.0f};    // unit length
    glm::vec2 texCoord{0.0f};
    glm::vec3 tangent{0.0f};  // unit length, no handedness
    glm::vec4 color{0.0f};    // RGBA
    glm::uvec4 boneIndices{0u};
    glm::vec4 boneWeights{0.0f};
    glm::vec2 lightmapUV{0.0f};
};

static_assert(sizeof(MeshVertex) == 100);
static_assert(std::is_trivially_copyable_v<MeshVertex>);
static_assert(offsetof(MeshVertex, normal) == 12);
static_assert(offsetof(MeshVertex, texCoord) == 24);
static_assert(offsetof(MeshVertex, tangent) == 32);
static_assert(offsetof(MeshVertex, color) == 44);
static_assert(offsetof(MeshVertex, boneIndices) == 60);
static_assert(offsetof(MeshVertex, boneWeights) == 76);
static_assert(offsetof(MeshVertex, lightmapUV) == 92);

/// The CPU mesh every producer hands to the renderer: an indexed triangle
/// list, three indices per triangle, each below the vertex count.
struct MeshData {
    std::vector<MeshVertex> vertices;
    std::vector<std::uint32_t> indices;
};

}  // namespace kavo::rhi
