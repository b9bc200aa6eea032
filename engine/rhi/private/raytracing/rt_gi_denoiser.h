#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include <vulkan/vulkan.h>

#include "engine/rhi/private/frame/owned_image.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_shader_module.h"

namespace kavo::rhi {

namespace vulkan {
class VulkanDevice;
}

/// The edge-aware a-trous filter over the ray-traced GI: three compute passes
/// of a 5x5 kernel at steps 1, 2 and 4, ping-ponging through two images of
/// the GI image's format. The filtered result ends in image A.
struct RTGIDenoiser {
    static constexpr VkFormat kFormat = VK_FORMAT_R16G16B16A16_SFLOAT;
    static constexpr std::uint32_t kPassCount = 3;
    static constexpr std::uint32_t kWorkgroupSize = 8;  // 8 x 8 x 1
    /// Pass p reads giIn and writes giOut (set p), taps stepSize apart:
    /// GI image -> A (1), A -> B (2), B -> A (4).
    static constexpr std::array<std::int32_t, kPassCount> kSteps = {1, 2, 4};

    OwnedImage pingA;  // general layout from creation on; the result
    OwnedImage pingB;  // general layout from creation on
    VkExtent2D size{0, 0};  // the render size at their creation
    std::unique_ptr<vulkan::VulkanShaderModule> shader;
    /// 0 storage image giIn, 1 storage image giOut, 2 sceneNormal (combined
    /// image sampler); compute stage.
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
    std::unique_ptr<vulkan::VulkanComputePipeline> pipeline;  // 128-byte compute push range
    std::array<VkDescriptorSet, kPassCount> sets{};          // return with their pool
    bool ready = false;
};

/// The push block of a pass (16 bytes).
struct RTGIDenoisePush {
    std::int32_t width = 0;   // size.x: the GI image's width
    std::int32_t height = 0;  // size.y
    std::int32_t stepSize = 1;
    std::int32_t pad = 0;
};
static_assert(sizeof(RTGIDenoisePush) == 16);

/// The shader module, the three-binding set layout and the compute pipeline.
/// False on the first failure; what was made stays for DestroyRTGIDenoiser.
[[nodiscard]] bool CreateRTGIDenoisePipeline(vulkan::VulkanDevice& device, std::span<const std::uint32_t> code,
                                             RTGIDenoiser& denoiser);

/// Replaces A and B with images of width x height (usage transfer
/// destination, sampled, storage, plus extraUsage; device-local), cleared to
/// 0 and moved to the general layout in one blocking submission. False
/// without a size; Vulkan failures are logged and the creation goes on.
[[nodiscard]] bool CreateRTGIDenoiseImageObjects(vulkan::VulkanDevice& device, std::uint32_t width,
                                                 std::uint32_t height, RTGIDenoiser& denoiser,
                                                 VkImageUsageFlags extraUsage = 0);

/// Points the three sets at their images: (GI, A), (A, B), (B, A), every set
/// with the normal G-buffer through `sampler`. False, writing nothing, while
/// a set, view or sampler is missing.
bool WriteRTGIDenoiseSetObjects(VkDevice device, const RTGIDenoiser& denoiser, VkImageView giView,
                                VkImageView normalView, VkSampler sampler);

/// Records the three passes over a width x height GI image that is in the
/// general layout, with the normal G-buffer shader-readable: a global barrier
/// from traceStage (the stage that wrote the GI image) and the fragment
/// stage (last frame's readers of A) to compute, then per pass its set, push
/// block, ceil(w/8) x ceil(h/8) groups and a barrier (compute to compute
/// after passes 1 and 2; after pass 3 to the fragment stage that samples A
/// and to traceStage, from which the trace's closing barrier releases the
/// GI image and the normals the passes read). traceStage is the ray-tracing
/// stage inside a trace; 0 records a filter of images written earlier.
void RecordRTGIDenoise(VkCommandBuffer commands, const RTGIDenoiser& denoiser, std::uint32_t width,
                       std::uint32_t height, VkPipelineStageFlags traceStage);

/// Releases the images, the pipeline, the set layout and the shader module
/// (the sets go with their pool) and returns the denoiser to its initial state.
void DestroyRTGIDenoiser(VkDevice device, RTGIDenoiser& denoiser);

}  // namespace kavo::rhi
