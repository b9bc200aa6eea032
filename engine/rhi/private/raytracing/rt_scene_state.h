#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include <vulkan/vulkan.h>

#include "engine/rhi/private/raytracing/emissive_triangle_list.h"
#include "engine/rhi/private/vulkan/vulkan_buffer.h"

namespace kavo::rhi {

/// The renderer's ray-tracing scene: the top-level acceleration structure
/// rebuilt every frame, its per-frame instance and material buffers, the
/// emissive triangles of the last gather, and the per-slot geometry the
/// closest-hit shaders read through the closest-hit geometry set.
struct RTSceneState {
    static constexpr std::uint32_t kSlotCount = 569;
    static constexpr std::uint32_t kFramesInFlight = 2;

    VkAccelerationStructureKHR tlas = VK_NULL_HANDLE;  // top level, made once
    std::uint64_t tlasAddress = 0;                     // the dispatches skip while 0
    std::unique_ptr<vulkan::VulkanBuffer> tlasStorage;  // structure size for 256 instances
    std::unique_ptr<vulkan::VulkanBuffer> tlasScratch;  // build scratch for 256 instances
    std::uint64_t scratchAddress = 0;  // inside tlasScratch, at the device's scratch alignment
    /// Per frame in flight: 256 x 64-byte instances and 256 x 96-byte materials.
    std::array<std::unique_ptr<vulkan::VulkanBuffer>, kFramesInFlight> instanceBuffers;
    std::array<std::unique_ptr<vulkan::VulkanBuffer>, kFramesInFlight> materialBuffers;
    bool ready = false;              // every object above exists
    std::uint32_t instanceCount = 0;  // gathered this frame, 0..256; the dispatches skip while 0
    EmissiveTriangleList emissive;    // the path tracer's mesh lights, refilled by every gather
    float maxDispersion = 0.0f;       // largest extra2.z of this frame's instances

    /// Per mesh slot, made with its bottom-level structure: normals as vec4
    /// (w the shading term the path tracer multiplies into the albedo), UVs as
    /// vec2, tangents as vec4. Null where the slot has none.
    std::array<std::unique_ptr<vulkan::VulkanBuffer>, kSlotCount> normalBuffers;
    std::array<std::unique_ptr<vulkan::VulkanBuffer>, kSlotCount> uvBuffers;
    std::array<std::unique_ptr<vulkan::VulkanBuffer>, kSlotCount> tangentBuffers;

    /// The closest-hit geometry set (indices, normals, UVs, tangents; 569
    /// storage buffers each); the set returns with its pool.
    VkDescriptorSetLayout chitSetLayout = VK_NULL_HANDLE;
    VkDescriptorSet chitSet = VK_NULL_HANDLE;
    /// A slot's buffers changed since the set was last written; BeginFrame
    /// rewrites it before anything traces.
    bool chitSetStale = false;

    /// The RT material set layout (binding 0: one storage buffer, closest
    /// hit) and the RT material sets, one per frame in flight over that
    /// frame's material buffer. Made by RT reflections when first needed; the
    /// sets return with their pool.
    VkDescriptorSetLayout rtMaterialSetLayout = VK_NULL_HANDLE;
    std::array<VkDescriptorSet, kFramesInFlight> rtMaterialSets{};
};

}  // namespace kavo::rhi
