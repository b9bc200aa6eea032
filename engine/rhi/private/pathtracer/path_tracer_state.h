#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include <glm/mat4x4.hpp>
#include <vulkan/vulkan.h>

#include "engine/rhi/private/frame/owned_image.h"
#include "engine/rhi/private/pathtracer/path_tracer_denoiser.h"
#include "engine/rhi/private/pathtracer/path_tracer_records.h"
#include "engine/rhi/private/raytracing/rt_effect_pipeline.h"
#include "engine/rhi/private/vulkan/vulkan_buffer.h"
#include "engine/rhi/private/vulkan/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/vulkan_shader_module.h"

namespace kavo::rhi {

/// The 64 x 32 luminance CDF of the sky that the path tracer samples the
/// environment with, rebuilt by one compute invocation each traced frame.
struct PTEnvironmentCDF {
    static constexpr std::uint32_t kWidth = 64;
    static constexpr std::uint32_t kHeight = 32;
    static constexpr VkFormat kFormat = VK_FORMAT_R16G16B16A16_SFLOAT;

    OwnedImage image;  // GENERAL from its clear on
    std::unique_ptr<vulkan::VulkanShaderModule> shader;
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;  // 0 sky-view sampler, 1 the CDF as storage image
    std::unique_ptr<vulkan::VulkanComputePipeline> pipeline;
    VkDescriptorSet set = VK_NULL_HANDLE;  // returns with its pool
    bool ready = false;
};

/// Everything the path tracer owns on the GPU side, and its light tables.
/// The light and emissive-triangle buffers and the set that names them come
/// once per frame in flight, so a frame's upload never reaches the buffers a
/// submitted, unfinished frame is still tracing with.
struct PathTracerState {
    static constexpr std::uint32_t kFramesInFlight = 2;
    static constexpr VkFormat kFormat = VK_FORMAT_R16G16B16A16_SFLOAT;

    bool ready = false;
    VkSampler sampler = VK_NULL_HANDLE;  // linear, nearest mip, clamp to edge
    OwnedImage accumulation;              // render size, GENERAL
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
    VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
    RTEffectPipeline pipeline;  // four groups: ray generation, two misses, one hit group
    std::array<std::unique_ptr<vulkan::VulkanBuffer>, kFramesInFlight> lightBuffers;     // 912 bytes each
    std::array<std::unique_ptr<vulkan::VulkanBuffer>, kFramesInFlight> emissiveBuffers;  // 20496 bytes each
    std::array<VkDescriptorSet, kFramesInFlight> sets{};  // return with their pool
    glm::mat4 cachedViewProj{1.0f};  // the last traced camera, for change detection
    PTLightTables lights;
    PTEnvironmentCDF envCdf;
    PTDenoiser denoiser;
    /// Set by a frame whose trace was copied into the HDR target: the
    /// composite then shows the HDR target whatever TAA and the upscaler did.
    bool copiedThisFrame = false;
    std::uint32_t lastDispatchCount = 0;  // trace dispatches recorded by the last traced frame
};

}  // namespace kavo::rhi
