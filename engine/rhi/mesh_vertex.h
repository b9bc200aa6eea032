#pragma once

#include <cstddef>
#include <cstdint>

#include <glm/glm.hpp>

namespace kavo::rhi {

/// One mesh vertex: exactly 100 bytes, tightly packed 32-bit little-endian
/// fields. The same bytes are the scene pipelines' vertex stride, the GPU
/// skinning source, the acceleration-structure vertex data (position at offset
/// 0, stride 100) and the cooked model file's vertex record, so the offsets
/// below never change.
struct MeshVertex {
    glm::vec3 position{0.0f};     ///< model space; vertex input location 0
    glm::vec3 normal{0.0f};       ///< unit normal; location 1
    glm::vec2 texCoord{0.0f};     ///< location 2
    glm::vec3 tangent{0.0f};      ///< unit tangent, no handedness; location 3
    glm::vec4 color{1.0f};        ///< RGBA, white unless a producer says otherwise; location 7
    glm::uvec4 boneIndices{0u};   ///< skinning joints; location 4
    glm::vec4 boneWeights{0.0f};  ///< skinning weights; location 5
    glm::vec2 lightmapUV{0.0f};   ///< location 6
};

static_assert(sizeof(MeshVertex) == 100, "MeshVertex is a 100-byte file and GPU record");
static_assert(offsetof(MeshVertex, position) == 0);
static_assert(offsetof(MeshVertex, normal) == 12);
static_assert(offsetof(MeshVertex, texCoord) == 24);
static_assert(offsetof(MeshVertex, tangent) == 32);
static_assert(offsetof(MeshVertex, color) == 44);
static_assert(offsetof(MeshVertex, boneIndices) == 60);
static_assert(offsetof(MeshVertex, boneWeights) == 76);
static_assert(offsetof(MeshVertex, lightmapUV) == 92);

}  // namespace kavo::rhi
