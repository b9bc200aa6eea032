// The visibility buffer: a render-size R32_UINT id image (0 = no meshlet)
// with its depth image, recreated on every resize and bound at binding 10
// of the composite sets for the meshlet-visibility view.

#include "engine/core/log.h"
#include "engine/rhi/private/frame/descriptor_writes.h"
#include "engine/rhi/private/frame/frame_image.h"
#include "engine/rhi/private/meshlets/meshlet_renderer.h"
#include "engine/rhi/private/vulkan/commands/one_time_submit.h"
#include "engine/rhi/private/vulkan/commands/sampled_image_clear.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/resources/vulkan_handle_release.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;
using vulkan::CheckVk;
using vulkan::kLogCategory;

}  // namespace

// A zero width or height returns false before any member changes, so the current images and extent
// stay as they were. Otherwise the id image, its sampler and the depth image are made at the same
// size, the ids are cleared, and the resolve's input sets are pointed at the new view.
bool MeshletRenderer::CreateVisibilityBuffer(vulkan::VulkanDevice& device, VkExtent2D renderSize) {
    const std::uint32_t renderWidth = renderSize.width;
    const std::uint32_t renderHeight = renderSize.height;
    if (renderWidth == 0 || renderHeight == 0) {
        return false;
    }
    const VkDevice vkDevice = device.GetDevice();
    m_extent = renderSize;

    OwnedImageDesc id;
    id.format = VK_FORMAT_R32_UINT;
    id.extent = {renderWidth, renderHeight, 1};
    // Transfer destination: the image starts cleared to 0, so the view shows
    // black, not leftover memory, until the first pass runs. Transfer source:
    // the ids can be read back (captures, tests).
    id.usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
               VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    id.debugName = "VisibilityID";
    m_idImage = CreateOwnedImage(device, id);
    m_idSampler = CreateFrameSampler(vkDevice, false, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                     VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, 0.0f);
    OwnedImageDesc depth;
    depth.format = VK_FORMAT_D32_SFLOAT;
    depth.extent = {renderWidth, renderHeight, 1};
    depth.usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    depth.aspect = VK_IMAGE_ASPECT_DEPTH_BIT;
    depth.debugName = "VisibilityDepth";
    m_depthImage = CreateOwnedImage(device, depth);
    // The cast widens the product to 64 bits before it can overflow. Both formats take 4 bytes a
    // pixel, so one count serves both images: 1920x1080 gives 8294400 bytes, logged as 8100 KB.
    m_idBytes = static_cast<std::uint64_t>(renderWidth) * renderHeight * 4u;
    m_depthBytes = m_idBytes;

    if (m_idImage.memory != VK_NULL_HANDLE) {
        vulkan::OneTimeSubmit oneShot(device);
        if (oneShot.IsRecording()) {
            const VkImageSubresourceRange level0{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
            const VkClearColorValue zero{};
            RecordClearForSampling(oneShot.Get(), m_idImage.image, level0, zero);
            oneShot.SubmitAndWait();
        }
    }
    // The input sets hold the view and sampler handles themselves, so they are rewritten once both
    // are new. Sets not yet allocated are skipped here; CreateResolveInputs writes them when it
    // makes them.
    WriteResolveInputSets(vkDevice);
    Log(LogLevel::Info, kLogCategory, "Visibility buffer ready ({}x{} R32_UINT, {} KB)", renderWidth, renderHeight,
        m_idBytes / 1024);
    return true;
}

// Nothing here waits for the GPU, so frames that use these images must have finished before the
// call. Descriptor sets written earlier still name the destroyed view and sampler, and must be
// rewritten before they are used in a draw again.
void MeshletRenderer::DestroyVisibilityBuffer(VkDevice device) {
    Release(device, m_idSampler, vkDestroySampler);
    DestroyOwnedImage(device, m_idImage);
    DestroyOwnedImage(device, m_depthImage);
    m_extent = {0, 0};
    m_idBytes = m_depthBytes = 0;
}

// Has to be called again after each recreation of the id image, since a set keeps the old view
// handle until it is written anew. Without an id image the sets keep their previous contents, and
// null entries in the span are passed over.
void MeshletRenderer::WriteVisibilityBinding(VkDevice device, std::span<const VkDescriptorSet> sets,
                                             std::uint32_t binding) const {
    if (!HasVisibilityImage()) {
        return;
    }
    for (const VkDescriptorSet set : sets) {
        if (set == VK_NULL_HANDLE) {
            continue;
        }
        WriteImageBinding(device, set, binding, m_idImage.view, m_idSampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    }
}

}  // namespace kavo::rhi
