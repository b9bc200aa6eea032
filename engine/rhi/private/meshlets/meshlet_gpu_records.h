#pragma once

// The records the meshlet path shares with its shaders: the per-instance
// record of the visibility pass, the task/mesh push block, the cube demo's
// push block and the visibility id.

#include <cstdint>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

namespace kavo::rhi {

/// Instances one visibility pass draws at most (the instance array's length).
inline constexpr std::uint32_t kMaxMeshletInstances = 64;

/// One instance of the meshlet path (std430, 192 bytes), as the resolve
/// shader reads it. A default record is a fresh one.
struct GPUMeshletInstance {
    glm::mat4 model{1.0f};
    std::uint32_t meshID = 0;  // mesh slot
    float metallic = 0.0f;
    float roughness = 0.5f;
    std::uint32_t textureSlot = 0;                   // bindless slot of the albedo texture
    glm::vec4 baseColor{0.55f, 0.95f, 0.85f, 1.0f};  // rgb; w = parallax scale
    glm::vec4 extra{0.0f};                           // transmission, emissive slot, normal slot, ORM slot
    glm::vec4 emissive{0.0f};                        // rgb emissive colour; w = height slot
    glm::vec4 detail{0.0f};                          // detail normal slot, tiling, fade start, fade end
    glm::vec4 uvTransform{1.0f, 1.0f, 0.0f, 0.0f};   // uv scale xy, offset xy
    glm::vec4 uvTransform2{0.0f};                    // uv rotation, detail albedo slot, triplanar scale, sharpness
    glm::vec4 detail2{0.0f};                         // AO slot, detail roughness slot, layer slot, layer blend
};
static_assert(sizeof(GPUMeshletInstance) == 192, "GPUMeshletInstance is a 192-byte std430 record");
/// Bytes of one frame's instance array.
inline constexpr std::uint64_t kMeshletInstanceArrayBytes = kMaxMeshletInstances * sizeof(GPUMeshletInstance);
static_assert(kMeshletInstanceArrayBytes == 12288);

/// Push constants of the task, mesh and visibility fragment stages (208 bytes).
struct MeshletPushConstants {
    glm::mat4 mvp{1.0f};  // view-projection x model
    glm::vec4 color{0.0f};
    glm::vec4 cameraModelPos{0.0f};     // camera position in model space, w 0
    glm::vec4 frustumModelPlanes[6]{};  // the world frustum planes in model space
    std::uint32_t meshletTotalCount = 0;
    std::uint32_t colorize = 0;
    std::uint32_t instanceID = 0;
    std::uint32_t pad2 = 0;
};
static_assert(sizeof(MeshletPushConstants) == 208, "MeshletPushConstants is the shaders' 208-byte block");

/// Push constants of the mesh-shader cube demo (80 bytes, mesh and fragment stages).
struct CubeDemoPushConstants {
    glm::mat4 mvp{1.0f};
    glm::vec4 color{0.0f};
};
static_assert(sizeof(CubeDemoPushConstants) == 80);

/// A pixel's visibility id: 0 for no meshlet geometry, else one more than
/// (meshlet & 0xFFFF) << 16 | (instance & 0xFF) << 8 | (triangle & 0xFF).
[[nodiscard]] constexpr std::uint32_t EncodeVisibilityId(std::uint32_t meshlet, std::uint32_t instance,
                                                         std::uint32_t triangle) {
    return (((meshlet & 0xFFFFu) << 16) | ((instance & 0xFFu) << 8) | (triangle & 0xFFu)) + 1u;
}

/// The parts of a non-zero visibility id.
struct VisibilityIdParts {
    std::uint32_t meshlet = 0;
    std::uint32_t instance = 0;
    std::uint32_t triangle = 0;
};
[[nodiscard]] constexpr VisibilityIdParts DecodeVisibilityId(std::uint32_t id) {
    const std::uint32_t raw = id - 1u;
    return {raw >> 16, (raw >> 8) & 0xFFu, raw & 0xFFu};
}

}  // namespace kavo::rhi
