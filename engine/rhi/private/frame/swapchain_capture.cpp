/*
 * Copies a rendered swap-chain image into host memory inside the frame's own command buffer and
 * later turns that copy into a PNG. Two flags carry the state: m_requested is consumed by the next
 * Record, and m_ready is set once a copy is recorded and consumed by WritePNG. Record also saves
 * the format, transform and extents, so WritePNG decodes the pixels by what held at the copy, not
 * by what the chain has become since. The buffer lives from Record to the end of WritePNG's read,
 * and Destroy resets it on every path, including half-finished creation.
 */
#include "engine/rhi/private/frame/swapchain_capture.h"

#include <cstring>
#include <vector>

#include "engine/core/log.h"
#include "engine/rhi/private/frame/png_file.h"
#include "engine/rhi/private/frame/pre_rotation.h"
#include "engine/rhi/private/scene/scene_draw_state.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/device/vulkan_swapchain.h"
#include "engine/rhi/private/vulkan/resources/vulkan_memory.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;
using vulkan::CheckVk;
using vulkan::kLogCategory;

const VkImageSubresourceRange kColorRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};

}  // namespace

SwapchainCapture::SwapchainCapture() = default;
// Frees no Vulkan object, as it has no device to free with; the owner calls Destroy first.
SwapchainCapture::~SwapchainCapture() = default;

// Stops at the first failing step and leaves the handles made so far in the members, so the caller
// must run Destroy after a false. m_bytes is set last and so stays 0 unless the buffer is fully
// bound.
bool SwapchainCapture::CreateBuffer(const vulkan::VulkanDevice& device, VkDeviceSize bytes) {
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    info.size = bytes;
    info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (CheckVk(vkCreateBuffer(device.GetDevice(), &info, nullptr, &m_buffer)) != VK_SUCCESS) {
        m_buffer = VK_NULL_HANDLE;
        return false;
    }
    VkMemoryRequirements requirements{};
    vkGetBufferMemoryRequirements(device.GetDevice(), m_buffer, &requirements);
    // Host-coherent memory lets WritePNG read the mapping without invalidating the mapped range
    // first.
    const vulkan::MemoryTypeChoice choice = device.ChooseMemoryType(
        requirements.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    if (choice.index == vulkan::kNoMemoryType) {
        return false;
    }
    VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    allocate.allocationSize = requirements.size;
    allocate.memoryTypeIndex = choice.index;
    if (CheckVk(vkAllocateMemory(device.GetDevice(), &allocate, nullptr, &m_memory)) != VK_SUCCESS) {
        m_memory = VK_NULL_HANDLE;
        return false;
    }
    if (CheckVk(vkBindBufferMemory(device.GetDevice(), m_buffer, m_memory, 0)) != VK_SUCCESS) {
        return false;
    }
    m_bytes = bytes;
    return true;
}

void SwapchainCapture::Record(const vulkan::VulkanDevice& device, const vulkan::VulkanSwapchain& swapchain,
                              const FramePassContext& frame, std::uint32_t imageIndex, VkExtent2D displayExtent) {
    if (!m_requested) {
        return;
    }
    // The request is used up before any check, so a frame that cannot be copied drops it instead
    // of retrying. Clearing m_ready also discards an older copy that was never written out.
    m_requested = false;
    m_ready = false;
    if (imageIndex >= swapchain.GetImages().size()) {
        return;
    }
    VkExtent2D extent = swapchain.GetImageExtent();
    if (extent.width == 0 || extent.height == 0) {
        extent = displayExtent;
    }
    // Four bytes per pixel, widened to 64 bits before multiplying so that large extents do not
    // wrap: 1920 x 1080 gives 8294400 bytes.
    const VkDeviceSize bytes = static_cast<VkDeviceSize>(extent.width) * extent.height * 4;
    if (bytes == 0) {
        return;
    }
    // A buffer of the right size is still here only when an earlier copy was never written out,
    // since WritePNG destroys it. A different size means a new buffer, because the read-back takes
    // m_bytes as the exact image size.
    if (m_buffer == VK_NULL_HANDLE || m_bytes != bytes) {
        Destroy(device.GetDevice());
        if (!CreateBuffer(device, bytes)) {
            Destroy(device.GetDevice());
            return;
        }
    }

    const VkCommandBuffer cmd = frame.commands;
    const VkImage image = swapchain.GetImages()[imageIndex];
    // Waits for the frame's colour writes before the copy reads the image, and moves it to the
    // layout that vkCmdCopyImageToBuffer is told to expect.
    RecordImageTransition(cmd, image, kColorRange, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                          VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                          VK_ACCESS_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                          VK_PIPELINE_STAGE_TRANSFER_BIT);
    // The zeroed bufferRowLength and bufferImageHeight mean tightly packed rows, which is why
    // width x height x 4 bytes are enough and the pixels need no row stride later.
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {extent.width, extent.height, 1};
    vkCmdCopyImageToBuffer(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, m_buffer, 1, &region);
    // Back to the attachment layout the present transition starts from; the
    // copy's read finishes before that transition's layout change.
    RecordImageTransition(cmd, image, kColorRange, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                          VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_ACCESS_TRANSFER_READ_BIT,
                          VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                          VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
    // The buffer's host read happens after a queue-idle wait, which makes the
    // transfer writes visible to the host.
    m_extent = extent;
    m_format = swapchain.GetVkFormat();
    m_transform = swapchain.GetTransform();
    m_logicalExtent = swapchain.GetExtent();
    m_ready = true;
}

// Reads back, frees the buffer, then converts and encodes. Each recorded copy can be written once,
// even when a later step fails, because m_ready is cleared up front.
bool SwapchainCapture::WritePNG(const vulkan::VulkanDevice& device, const std::string& path) {
    if (!m_ready || m_buffer == VK_NULL_HANDLE) {
        Log(LogLevel::Warning, kLogCategory,
            "CaptureSwapchainToPNG: no frame was copied for {} (request the capture before EndFrame)", path);
        return false;
    }
    m_ready = false;
    // The copy was only recorded by Record; the queue must have run it before the memory is read.
    CheckVk(vkQueueWaitIdle(device.GetGraphicsQueue()));

    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(m_bytes));
    void* mapped = nullptr;
    if (CheckVk(vkMapMemory(device.GetDevice(), m_memory, 0, m_bytes, 0, &mapped)) != VK_SUCCESS) {
        Destroy(device.GetDevice());
        return false;
    }
    std::memcpy(pixels.data(), mapped, pixels.size());
    vkUnmapMemory(device.GetDevice(), m_memory);
    // The pixels now live in the vector, so the Vulkan buffer can go before the conversion and
    // file writing.
    Destroy(device.GetDevice());

    // Channel order is fixed first, while the pixels still lie as the chain stored them; the turn
    // to upright follows and takes over the vector, so pixels must not be used after it.
    SwizzleCapturedPixels(m_format, pixels);
    const CapturedImage upright = UnrotateCapturedPixels(std::move(pixels), m_extent.width, m_extent.height,
                                                         m_transform, m_logicalExtent.width, m_logicalExtent.height);
    if (!WritePNGFile(path, upright.width, upright.height, upright.rgba.data())) {
        Log(LogLevel::Error, kLogCategory, "CaptureSwapchainToPNG: stbi_write_png failed for {}", path);
        return false;
    }
    Log(LogLevel::Info, kLogCategory, "Captured swapchain to {} ({}x{})", path, upright.width, upright.height);
    return true;
}

// Checks each handle separately because CreateBuffer can leave a buffer without memory. A pending
// request survives, so a Request made before WritePNG still reaches the next Record.
void SwapchainCapture::Destroy(VkDevice device) {
    if (m_buffer != VK_NULL_HANDLE) {
        vkDestroyBuffer(device, m_buffer, nullptr);
    }
    if (m_memory != VK_NULL_HANDLE) {
        vkFreeMemory(device, m_memory, nullptr);
    }
    m_buffer = VK_NULL_HANDLE;
    m_memory = VK_NULL_HANDLE;
    m_bytes = 0;
    m_ready = false;
}

}  // namespace kavo::rhi
