/*
 * Keeps the shading-rate attachment in step with the render size and the chosen rate. Each call
 * plans the wanted shape, compares it with the shape remembered in renderer.vk->vrsRate, and
 * touches the GPU only when they differ: the old image is destroyed, then a new one is created,
 * cleared to the rate byte and moved to its attachment layout. As every texel holds the same byte,
 * one clear fills the image until the next rebuild.
 */
#include "engine/rhi/private/vrs/vrs_rate_image.h"

#include "engine/core/log.h"
#include "engine/rhi/private/frame/frame_image.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/scene/scene_draw_state.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {

bool EnsureVRSRateImage(Renderer& renderer) {
    if (!renderer.device || !renderer.vk) {
        return false;
    }
    vulkan::VulkanDevice& device = *renderer.device;
    const vulkan::DeviceCaps& caps = device.GetCaps();
    if (!caps.attachmentShadingRate) {
        return false;
    }
    const std::optional<VRSRateImageShape> wanted =
        PlanVRSRateImage(renderer.renderWidth, renderer.renderHeight, caps.shadingRateTexelWidth,
                         caps.shadingRateTexelHeight, renderer.settings.vrsRate);
    // An image built earlier stays in place here; only the return value tells the caller not to
    // attach it.
    if (!wanted) {
        return false;
    }
    VRSRateImageObjects& vrs = renderer.vk->vrsRate;
    // With the shape unchanged, a null view means the last creation failed, so the answer stays
    // false until the shape changes.
    if (!VRSRateImageNeedsRebuild(vrs.shape, *wanted)) {
        return vrs.image.view != VK_NULL_HANDLE;
    }
    // A frame still in flight may read the old image.
    if (vrs.image.image != VK_NULL_HANDLE) {
        device.WaitIdle();
    }
    DestroyVRSRateImage(renderer);

    OwnedImageDesc desc;
    desc.format = VK_FORMAT_R8_UINT;
    desc.extent = {wanted->tilesX, wanted->tilesY, 1};
    desc.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_FRAGMENT_SHADING_RATE_ATTACHMENT_BIT_KHR;
    desc.debugName = "VRSRateImage";
    vrs.image = CreateOwnedImage(device, desc);
    // Remembered even on failure, so a failing size is not retried every frame.
    vrs.shape = wanted;
    if (vrs.image.view == VK_NULL_HANDLE) {
        // Frees only the image and not the remembered shape, which DestroyVRSRateImage would
        // reset, bringing back the retry on every call.
        DestroyOwnedImage(device.GetDevice(), vrs.image);
        return false;
    }
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    const VkImage image = vrs.image.image;
    const std::uint32_t rateByte = wanted->rateByte;
    SubmitOneShot(device, [&](VkCommandBuffer cmd) {
        // Starting from UNDEFINED discards the contents, which is fine because the clear writes
        // every texel.
        RecordImageTransition(cmd, image, range, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
                              VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                              VK_PIPELINE_STAGE_TRANSFER_BIT);
        VkClearColorValue value{};
        // An R8_UINT image takes its clear value from the unsigned member, and its single channel
        // reads element 0 only.
        value.uint32[0] = rateByte;
        vkCmdClearColorImage(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &value, 1, &range);
        // Makes the clear's write visible to the shading-rate read before a later pass uses the
        // image as an attachment.
        RecordImageTransition(cmd, image, range, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                              VK_IMAGE_LAYOUT_FRAGMENT_SHADING_RATE_ATTACHMENT_OPTIMAL_KHR,
                              VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_FRAGMENT_SHADING_RATE_ATTACHMENT_READ_BIT_KHR,
                              VK_PIPELINE_STAGE_TRANSFER_BIT,
                              VK_PIPELINE_STAGE_FRAGMENT_SHADING_RATE_ATTACHMENT_BIT_KHR);
    });
    core::Log(core::LogLevel::Info, vulkan::kLogCategory, "VRS rate image {}x{} tiles (texel {}x{}, rate byte {})",
              wanted->tilesX, wanted->tilesY, wanted->texelWidth, wanted->texelHeight, wanted->rateByte);
    return true;
}

void DestroyVRSRateImage(Renderer& renderer) {
    if (!renderer.device || !renderer.vk) {
        return;
    }
    VRSRateImageObjects& vrs = renderer.vk->vrsRate;
    DestroyOwnedImage(renderer.device->GetDevice(), vrs.image);
    // Without a shape, the next EnsureVRSRateImage rebuilds even at the same size.
    vrs.shape.reset();
}

}  // namespace kavo::rhi
