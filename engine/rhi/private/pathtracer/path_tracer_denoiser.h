#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <type_traits>

#include <glm/vec2.hpp>
#include <vulkan/vulkan.h>

#include "engine/rhi/private/frame/owned_image.h"
#include "engine/rhi/private/vulkan/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/vulkan_shader_module.h"
#include "engine/rhi/renderer_settings.h"

namespace kavo::rhi {

/// The push block of one denoise pass (28 bytes).
struct PTDenoisePush {
    glm::ivec2 size{0};         // path-tracer width and height
    std::int32_t stepSize = 1;  // tap stride: 1, 2, 4
    float blend = 0.0f;         // share of the raw average, third pass only
    std::int32_t varianceMode = 0;
    float fireflyK = 0.0f;
    std::int32_t lastPass = 0;
};
static_assert(sizeof(PTDenoisePush) == 28);
static_assert(std::is_trivially_copyable_v<PTDenoisePush>);

/// The path tracer's three-pass a-trous denoiser: accumulation -> A, A -> B,
/// B -> A, guided by the normal G-buffer; the copy then takes ping A.
struct PTDenoiser {
    static constexpr std::uint32_t kPasses = 3;
    static constexpr std::uint32_t kGroupSize = 8;
    static constexpr VkFormat kFormat = VK_FORMAT_R16G16B16A16_SFLOAT;

    std::unique_ptr<vulkan::VulkanShaderModule> shader;
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;  // ptIn, ptOut, sceneNormal, ptRaw
    std::unique_ptr<vulkan::VulkanComputePipeline> pipeline;
    std::array<VkDescriptorSet, kPasses> sets{};  // return with their pool
    OwnedImage pingA;  // path-tracer size, GENERAL; the result
    OwnedImage pingB;
    bool ready = false;
};

/// The three passes' push blocks: strides 1, 2 and 4; the third blends
/// min((counter + 1) / 256, 1) of the raw average back in and is the last.
[[nodiscard]] std::array<PTDenoisePush, PTDenoiser::kPasses> MakePTDenoisePasses(const RendererSettings& settings,
                                                                                  std::uint32_t width,
                                                                                  std::uint32_t height);

/// Records the three passes into cmd: the normal G-buffer from colour-attachment
/// to shader-read-only layout, the passes with compute barriers between them,
/// the normals back. The trace's writes and the last frame's copy of the pings
/// come before the first pass. The images must be in GENERAL.
void RecordPTDenoisePasses(VkCommandBuffer cmd, const PTDenoiser& denoiser, VkImage normalImage,
                           const std::array<PTDenoisePush, PTDenoiser::kPasses>& passes);

}  // namespace kavo::rhi
