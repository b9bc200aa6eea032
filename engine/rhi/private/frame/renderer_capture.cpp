// Screenshots of the swap chain. Reading a swap-chain image after it was
// presented is undefined in Vulkan (the presentation engine owns it), so a
// capture is asked for before EndFrame: EndFrame then copies the finished
// image into a host-visible buffer ahead of the present transition, and
// CaptureSwapchainToPNG writes that copy once the frame's work is done.

#include <cstring>

#include "engine/core/log.h"
#include "engine/rhi/private/frame/png_file.h"
#include "engine/rhi/private/frame/pre_rotation.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/scene/scene_draw_state.h"
#include "engine/rhi/private/vulkan/vulkan_check.h"
#include "engine/rhi/private/vulkan/vulkan_device.h"
#include "engine/rhi/private/vulkan/vulkan_memory.h"
#include "engine/rhi/private/vulkan/vulkan_swapchain.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;
using vulkan::CheckVk;
using vulkan::kLogCategory;

const VkImageSubresourceRange kColorRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};

// A host-visible, host-coherent transfer destination of the given size.
bool CreateCaptureBuffer(const vulkan::VulkanDevice& device, RendererVulkanObjects& vk, VkDeviceSize bytes) {
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    info.size = bytes;
    info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (CheckVk(vkCreateBuffer(device.GetDevice(), &info, nullptr, &vk.captureBuffer)) != VK_SUCCESS) {
        vk.captureBuffer = VK_NULL_HANDLE;
        return false;
    }
    VkMemoryRequirements requirements{};
    vkGetBufferMemoryRequirements(device.GetDevice(), vk.captureBuffer, &requirements);
    const vulkan::MemoryTypeChoice choice = device.ChooseMemoryType(
        requirements.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    if (choice.index == vulkan::kNoMemoryType) {
        return false;
    }
    VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    allocate.allocationSize = requirements.size;
    allocate.memoryTypeIndex = choice.index;
    if (CheckVk(vkAllocateMemory(device.GetDevice(), &allocate, nullptr, &vk.captureMemory)) != VK_SUCCESS) {
        vk.captureMemory = VK_NULL_HANDLE;
        return false;
    }
    if (CheckVk(vkBindBufferMemory(device.GetDevice(), vk.captureBuffer, vk.captureMemory, 0)) != VK_SUCCESS) {
        return false;
    }
    vk.captureBytes = bytes;
    return true;
}

}  // namespace

void Renderer::RequestSwapchainCapture() {
    captureRequested = true;
}

void Renderer::RecordSwapchainCapture(std::uint32_t imageIndex) {
    if (!captureRequested) {
        return;
    }
    captureRequested = false;
    captureReady = false;
    if (!device || !swapchain || imageIndex >= swapchain->GetImages().size()) {
        return;
    }
    VkExtent2D extent = swapchain->GetImageExtent();
    if (extent.width == 0 || extent.height == 0) {
        extent = {displayWidth, displayHeight};
    }
    const VkDeviceSize bytes = static_cast<VkDeviceSize>(extent.width) * extent.height * 4;
    if (bytes == 0) {
        return;
    }
    if (vk->captureBuffer == VK_NULL_HANDLE || vk->captureBytes != bytes) {
        DestroySwapchainCapture();
        if (!CreateCaptureBuffer(*device, *vk, bytes)) {
            DestroySwapchainCapture();
            return;
        }
    }

    const VkCommandBuffer cmd = CurrentCommandBuffer(*this);
    const VkImage image = swapchain->GetImages()[imageIndex];
    RecordImageTransition(cmd, image, kColorRange, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                          VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                          VK_ACCESS_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                          VK_PIPELINE_STAGE_TRANSFER_BIT);
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {extent.width, extent.height, 1};
    vkCmdCopyImageToBuffer(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, vk->captureBuffer, 1, &region);
    // Back to the attachment layout the present transition starts from; the
    // copy's read finishes before that transition's layout change.
    RecordImageTransition(cmd, image, kColorRange, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                          VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_ACCESS_TRANSFER_READ_BIT,
                          VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                          VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
    // The buffer's host read happens after a queue-idle wait, which makes the
    // transfer writes visible to the host.
    vk->captureExtent = extent;
    vk->captureFormat = swapchain->GetVkFormat();
    vk->captureTransform = swapchain->GetTransform();
    vk->captureLogicalExtent = swapchain->GetExtent();
    captureReady = true;
}

bool Renderer::CaptureSwapchainToPNG(const std::string& path) {
    if (!device || !swapchain) {
        return false;
    }
    if (!captureReady || vk->captureBuffer == VK_NULL_HANDLE) {
        Log(LogLevel::Warning, kLogCategory,
            "CaptureSwapchainToPNG: no frame was copied for {} (request the capture before EndFrame)", path);
        return false;
    }
    captureReady = false;
    CheckVk(vkQueueWaitIdle(device->GetGraphicsQueue()));

    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(vk->captureBytes));
    void* mapped = nullptr;
    if (CheckVk(vkMapMemory(device->GetDevice(), vk->captureMemory, 0, vk->captureBytes, 0, &mapped)) != VK_SUCCESS) {
        DestroySwapchainCapture();
        return false;
    }
    std::memcpy(pixels.data(), mapped, pixels.size());
    vkUnmapMemory(device->GetDevice(), vk->captureMemory);
    DestroySwapchainCapture();

    SwizzleCapturedPixels(vk->captureFormat, pixels);
    const CapturedImage upright =
        UnrotateCapturedPixels(std::move(pixels), vk->captureExtent.width, vk->captureExtent.height,
                               vk->captureTransform, vk->captureLogicalExtent.width, vk->captureLogicalExtent.height);
    if (!WritePNGFile(path, upright.width, upright.height, upright.rgba.data())) {
        Log(LogLevel::Error, kLogCategory, "CaptureSwapchainToPNG: stbi_write_png failed for {}", path);
        return false;
    }
    Log(LogLevel::Info, kLogCategory, "Captured swapchain to {} ({}x{})", path, upright.width, upright.height);
    return true;
}

void Renderer::DestroySwapchainCapture() {
    if (device && vk->captureBuffer != VK_NULL_HANDLE) {
        vkDestroyBuffer(device->GetDevice(), vk->captureBuffer, nullptr);
    }
    if (device && vk->captureMemory != VK_NULL_HANDLE) {
        vkFreeMemory(device->GetDevice(), vk->captureMemory, nullptr);
    }
    vk->captureBuffer = VK_NULL_HANDLE;
    vk->captureMemory = VK_NULL_HANDLE;
    vk->captureBytes = 0;
    captureReady = false;
}

}  // namespace kavo::rhi
