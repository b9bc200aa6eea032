#pragma once

// Hand-recorded pieces of the renderer's full-screen passes, shared by the
// benchmarks that record those passes outside a frame: one image barrier,
// one full-screen draw into a colour view, and the switch that turns the
// composite's screen-space effects off.

#include <vulkan/vulkan.h>

#include <cstdint>

#include "engine/rhi/private/frame/fullscreen_pass.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"
#include "engine/rhi/renderer.h"

namespace kavo::bench {

/// The size these benchmarks render at.
inline constexpr VkExtent2D kBenchScreen{1280, 720};

inline void ImageBarrier(VkCommandBuffer cmd, VkImage image, VkImageAspectFlags aspect, VkImageLayout from,
                         VkImageLayout to, VkAccessFlags srcAccess, VkAccessFlags dstAccess,
                         VkPipelineStageFlags srcStage, VkPipelineStageFlags dstStage) {
    VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    barrier.srcAccessMask = srcAccess;
    barrier.dstAccessMask = dstAccess;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {aspect, 0, 1, 0, 1};
    vkCmdPipelineBarrier(cmd, srcStage, dstStage, 0, 0, nullptr, 0, nullptr, 1, &barrier);
}

/// One full-screen draw into `view` with the pipeline, set and push block,
/// begun as the renderer begins its full-screen passes.
inline void FullScreenDraw(VkCommandBuffer cmd, VkImageView view, const rhi::vulkan::VulkanPipelineBase& pipeline,
                           VkDescriptorSet set, const void* push, std::uint32_t pushBytes,
                           VkExtent2D extent = kBenchScreen, VkAttachmentLoadOp load = VK_ATTACHMENT_LOAD_OP_DONT_CARE,
                           VkClearColorValue clear = {}) {
    rhi::BeginFullscreenColorPass(cmd, view, extent, load, clear);
    rhi::DrawFullscreenTriangle(cmd, pipeline, set, push, pushBytes);
}

/// Switches every effect of the composite's screen-space set off, the ones
/// on by default included (FXAA and the aerial perspective are not of that
/// set and stay as they are).
inline void AllCompositeEffectsOff(rhi::Renderer& r) {
    r.ssaoEnabled = false;
    r.contactShadowsEnabled = false;
    r.depthOfFieldEnabled = false;
    r.motionBlurEnabled = false;
    r.chromaticAberrationEnabled = false;
    r.settings.ssr = false;
    r.settings.fog = false;
    r.settings.fogGodrays = 0.0f;
    r.settings.lensFlare = 0.0f;
    r.settings.vsmDebug = false;
    r.settings.auroraSdfViz = 0;
    r.settings.rtAoViz = false;
}

}  // namespace kavo::bench
