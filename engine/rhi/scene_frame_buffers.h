#pragma once

#include <cstdint>
#include <memory>

namespace kavo::rhi {

namespace vulkan {
class VulkanBuffer;
}  // namespace vulkan

/// Sizes and capacities of the per-frame scene buffers (bytes unless named
/// otherwise). The shaders declare the same capacities.
namespace SceneBufferLayout {
inline constexpr std::uint64_t kSceneUniformBytes = 2128;
inline constexpr std::uint32_t kMaxPointLights = 64;
inline constexpr std::uint64_t kPointLightBytes = 64 * 48;
inline constexpr std::uint32_t kMaxBones = 256;
inline constexpr std::uint64_t kBoneBytes = 256 * 64;
inline constexpr std::uint32_t kMaxInstances = 4096;
inline constexpr std::uint64_t kInstanceBytes = 4096 * 112;
inline constexpr std::uint32_t kMaxSpotLights = 32;
inline constexpr std::uint64_t kSpotLightBytes = 32 * 64;
inline constexpr std::uint32_t kMaxAreaLights = 16;
inline constexpr std::uint64_t kAreaLightBytes = 16 * 96;
inline constexpr std::uint32_t kClusterCount = 16 * 9 * 24;
inline constexpr std::uint64_t kClusterRangeBytes = kClusterCount * 8;
inline constexpr std::uint32_t kMaxLightIndices = 32768;
inline constexpr std::uint64_t kLightIndexBytes = kMaxLightIndices * 4;
inline constexpr std::uint32_t kClusterOccupancyWords = kClusterCount / 32;
inline constexpr std::uint64_t kClusterOccupancyBytes = kClusterOccupancyWords * 4;
inline constexpr std::uint32_t kMaxIndirectCommands = 569;
inline constexpr std::uint64_t kIndirectCommandBytes = 569 * 20;
inline constexpr std::uint64_t kCullCandidateBytes = 4096 * 144;
}  // namespace SceneBufferLayout

/// The GPU buffers of one frame slot that the per-frame scene set binds
/// (binding in brackets), plus the draw-command and cull-candidate buffers.
/// All host-visible; null until Renderer::CreateSceneBuffers.
struct SceneFrameBuffers {
    SceneFrameBuffers();
    ~SceneFrameBuffers();
    SceneFrameBuffers(const SceneFrameBuffers&) = delete;
    SceneFrameBuffers& operator=(const SceneFrameBuffers&) = delete;

    std::unique_ptr<vulkan::VulkanBuffer> sceneUniforms;     // [0] SceneUBO
    std::unique_ptr<vulkan::VulkanBuffer> pointLights;       // [1] PointLightData x 64
    std::unique_ptr<vulkan::VulkanBuffer> spotLights;        // [4] SpotLightData x 32
    std::unique_ptr<vulkan::VulkanBuffer> areaLights;        // [5] AreaLightRecord x 16
    std::unique_ptr<vulkan::VulkanBuffer> clusterRanges;     // [6] (first, count) x 3456
    std::unique_ptr<vulkan::VulkanBuffer> lightIndices;      // [7] uint32 x 32768
    std::unique_ptr<vulkan::VulkanBuffer> clusterOccupancy;  // [8] uint32 x 108
    std::unique_ptr<vulkan::VulkanBuffer> bones;             // [2] mat4 x 256
    std::unique_ptr<vulkan::VulkanBuffer> instances;         // [3] InstanceData x 4096
    std::unique_ptr<vulkan::VulkanBuffer> indirectCommands;  // draw commands x 569
    std::unique_ptr<vulkan::VulkanBuffer> cullCandidates;    // Candidate x 4096
};

}  // namespace kavo::rhi
