#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include <vulkan/vulkan.h>

#include "engine/rhi/private/frame/owned_image.h"
#include "engine/rhi/private/sdf/global_sdf_gather.h"
#include "engine/rhi/private/vulkan/vulkan_buffer.h"
#include "engine/rhi/private/vulkan/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/vulkan_shader_module.h"

namespace kavo::rhi {

/// The distance fields' Vulkan objects: the baked volume of every mesh slot
/// and the global volume composed every frame from the world's entities.
/// Released by Renderer::DestroyAuroraSDFs.
struct AuroraSDFObjects {
    static constexpr std::uint32_t kMeshSlots = 569;
    static constexpr std::uint32_t kFramesInFlight = 2;

    /// Per mesh slot: 32^3 R16_SFLOAT, shader-read-only once uploaded.
    std::array<OwnedImage, kMeshSlots> meshVolumes{};
    VkSampler meshSdfSampler = VK_NULL_HANDLE;  // linear, clamp; also reads the global volume
    std::uint64_t meshSdfBytes = 0;             // 64 KiB per uploaded volume

    /// 64^3 R16G16_SFLOAT (distance, record index), shader-read-only between composes.
    OwnedImage globalVolume;
    std::uint64_t globalSdfBytes = 0;
    /// Per frame in flight: the 256 entity records, host-visible, kept
    /// mapped. The host writes only the current frame slot's buffer, whose
    /// previous reader finished when that slot's fence signalled.
    std::array<std::unique_ptr<vulkan::VulkanBuffer>, kFramesInFlight> entityBuffers;
    std::array<AuroraEntity*, kFramesInFlight> entityRecords{};
    VkDescriptorSetLayout globalSetLayout = VK_NULL_HANDLE;  // storage image, storage buffer
    std::unique_ptr<vulkan::VulkanShaderModule> globalShader;
    std::unique_ptr<vulkan::VulkanComputePipeline> globalPipeline;
    /// Per frame in flight, over that slot's entity buffer; returned with the pool.
    std::array<VkDescriptorSet, kFramesInFlight> globalSets{};
    std::uint32_t entityCount = 0;  // records of the last compose
};

}  // namespace kavo::rhi
