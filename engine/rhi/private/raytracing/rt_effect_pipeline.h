#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include <vulkan/vulkan.h>

#include "engine/rhi/private/frame/owned_image.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"

namespace kavo::rhi {

namespace vulkan {
class VulkanDevice;
}

/// The SPIR-V of one ray-traced effect: one ray-generation shader, its miss
/// shaders and its closest-hit shaders, each in the order the effect's
/// shaders index them (miss index, hit-group offset).
struct RTEffectShaders {
    std::span<const std::uint32_t> rayGeneration;
    std::vector<std::span<const std::uint32_t>> misses;
    std::vector<std::span<const std::uint32_t>> closestHits;
};

/// What an effect keeps of its ray-tracing pipeline: the pipeline, its
/// shader binding table and the regions a trace passes.
struct RTEffectPipeline {
    VkPipeline pipeline = VK_NULL_HANDLE;
    std::unique_ptr<vulkan::VulkanBuffer> bindingTable;  // host-visible, zero between handles
    VkStridedDeviceAddressRegionKHR rayGenerationRegion{};  // stride and size h
    VkStridedDeviceAddressRegionKHR missRegion{};           // stride h, size misses x h
    VkStridedDeviceAddressRegionKHR hitRegion{};            // stride h, size hit groups x h
    VkStridedDeviceAddressRegionKHR callableRegion{};       // empty
    std::uint32_t alignedHandleSize = 0;                    // h
};

/// Builds the effect's pipeline on its layout (stages: ray generation, misses,
/// closest hits; one general group per ray-generation and miss stage, one
/// triangles hit group per closest hit) and its binding table. The shader
/// modules are destroyed once the pipeline exists. A pipeline failure warns
/// "<failureText> (<result>)"; a module, buffer or handle failure returns
/// false without a line of its own. Nothing stays made on failure.
[[nodiscard]] bool CreateRTEffectPipeline(vulkan::VulkanDevice& device, const RTEffectShaders& shaders,
                                          VkPipelineLayout layout, std::uint32_t maxRecursionDepth,
                                          std::string_view failureText, RTEffectPipeline& out);

/// Releases the pipeline and its binding table; the layout stays the effect's.
void DestroyRTEffectPipeline(VkDevice device, RTEffectPipeline& pipeline);

/// An effect's render-size output image.
struct RTEffectImage {
    OwnedImage image;
    VkExtent2D size{0, 0};  // the render size at its creation
};

/// Replaces the effect's image with a 2D one of the format at width x height
/// (usage transfer destination, sampled, storage; device-local), cleared once
/// to the clear colour and left in the shader-read-only layout, blocking until
/// the GPU is done. False without a size; Vulkan failures are logged and the
/// creation goes on. extraUsage adds usages (a copy source for read-back).
[[nodiscard]] bool CreateRTEffectImage(vulkan::VulkanDevice& device, VkFormat format, std::uint32_t width,
                                       std::uint32_t height, const VkClearColorValue& clearColour,
                                       const char* debugName, RTEffectImage& out, VkImageUsageFlags extraUsage = 0);

/// Clears the images to `colour` in one submission and waits for it; each
/// image is in `layout` (shader-read-only or general) before and after, read
/// by the fragment stage and, on a device that ray traces, the ray-tracing
/// and compute stages. Null images are skipped. The caller waits for the
/// frames in flight first.
void ClearRTEffectImages(vulkan::VulkanDevice& device, std::initializer_list<VkImage> images, VkImageLayout layout,
                         const VkClearColorValue& colour);

/// Releases what every effect makes for itself: its image, pipeline and
/// binding table, pipeline layout, set-0 layout and sampler; each handle is
/// nulled. Null handles are skipped.
void DestroyRTEffectObjects(VkDevice device, RTEffectImage& image, RTEffectPipeline& pipeline,
                            VkPipelineLayout& pipelineLayout, VkDescriptorSetLayout& setLayout, VkSampler& sampler);

/// One frame's trace of an effect.
struct RTEffectDispatch {
    bool ready = false;    // the effect's pipeline and sets exist
    bool enabled = false;  // its toggle
    std::uint64_t tlasAddress = 0;
    std::uint32_t instanceCount = 0;
    VkCommandBuffer commandBuffer = VK_NULL_HANDLE;  // the frame's, outside any rendering scope
    const RTEffectPipeline* pipeline = nullptr;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    std::span<const VkDescriptorSet> sets;  // bound from set 0
    const void* pushConstants = nullptr;
    std::uint32_t pushConstantBytes = 0;
    VkShaderStageFlags pushConstantStages = 0;
    VkImage outputImage = VK_NULL_HANDLE;  // shader-read-only before and after
    VkImage normalImage = VK_NULL_HANDLE;  // the normal G-buffer (colour attachment before and after); may be null
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    /// Recorded after the trace, while the output image is still in the
    /// general layout and the normal G-buffer shader-readable (a filter over
    /// the fresh result); its last barrier must reach the ray-tracing stage,
    /// from which the reverse barrier releases both images. May be empty.
    std::function<void(VkCommandBuffer)> whileGeneral;
};

/// Whether an effect traces this frame: ready, switched on, the trace entry
/// point resolved, and a TLAS with an address and instances.
[[nodiscard]] bool ShouldDispatchRTEffect(bool ready, bool enabled, bool hasTraceEntry, std::uint64_t tlasAddress,
                                          std::uint32_t instanceCount);

/// Records the trace between its two barriers (output image to general and
/// the normal G-buffer to shader-read-only, then back) and increments the
/// effect's frame counter. False, recording nothing, when it does not trace.
bool DispatchRTEffect(const vulkan::VulkanDevice& device, const RTEffectDispatch& dispatch,
                      std::uint32_t& frameCounter);

}  // namespace kavo::rhi
