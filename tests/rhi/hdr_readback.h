#pragma once

// Reads images a GPU test's renderer wrote back to the CPU: part of the HDR
// target, a texel of the depth target, a level or all layers of any image,
// an RGBA16F image as floats.
// Each copy stands between two barriers that hand the image to the transfer
// and back in the layout it was in, so the test leaves it as it found it.

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <vulkan/vulkan.h>
#include <glm/gtc/packing.hpp>
#include <glm/vec4.hpp>

#include "engine/rhi/buffer_usage.h"
#include "engine/rhi/private/raytracing/image_layout_transition.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/vulkan/commands/one_time_submit.h"
#include "engine/rhi/private/vulkan/commands/vulkan_command_buffer.h"
#include "engine/rhi/private/vulkan/commands/vulkan_fence.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"
#include "engine/rhi/private/vulkan/resources/vulkan_memory.h"
#include "engine/rhi/renderer.h"

namespace kavo::test {

/// Where an image stands while it is read: its layout (kept), and the stage
/// and access that used it before the copy and use it again after.
struct ImageUse {
    VkImageLayout layout;
    VkPipelineStageFlags stage;
    VkAccessFlags access;
};

/// Copies a region of one level and layer of an image into `out` (`bytes`
/// long, rows tightly packed); false when the copy could not be made.
inline bool CopyImageRegion(rhi::vulkan::VulkanDevice& device, VkImage image, const ImageUse& use,
                            const VkImageSubresourceLayers& subresource, VkOffset3D offset, VkExtent3D extent,
                            void* out, std::size_t bytes) {
    auto buffer = device.CreateBuffer(rhi::BufferUsage::Storage | rhi::BufferUsage::GpuOnly, bytes, nullptr);
    auto commands = device.CreateCommandBuffer();
    auto fence = device.CreateFence(false);
    if (!buffer || !commands || !fence) {
        return false;
    }
    commands->Begin();
    const VkCommandBuffer cmd = commands->GetHandle();
    VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    barrier.srcAccessMask = use.access;
    barrier.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    barrier.oldLayout = use.layout;
    barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {subresource.aspectMask, subresource.mipLevel, 1, subresource.baseArrayLayer,
                                subresource.layerCount};
    vkCmdPipelineBarrier(cmd, use.stage, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1, &barrier);
    VkBufferImageCopy region{};
    region.imageSubresource = subresource;
    region.imageOffset = offset;
    region.imageExtent = extent;
    vkCmdCopyImageToBuffer(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer->GetHandle(), 1, &region);
    std::swap(barrier.oldLayout, barrier.newLayout);
    barrier.srcAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    barrier.dstAccessMask = use.access;
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, use.stage, 0, 0, nullptr, 0, nullptr, 1, &barrier);
    commands->End();
    device.Submit(*commands, fence.get());
    fence->Wait(5'000'000'000ull);
    return buffer->ReadbackData(out, bytes, 0);
}

/// The RGBA16F texels of a rectangle of the HDR target as floats (four per
/// texel, rows top first); the target is left as a colour attachment. Empty
/// when the readback could not be made.
inline std::vector<float> ReadHdrRegion(rhi::Renderer& renderer, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                        std::uint32_t height) {
    const std::size_t bytes = static_cast<std::size_t>(width) * height * 8;
    std::vector<std::uint16_t> half(bytes / 2);
    const ImageUse use{VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                       VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT};
    if (!CopyImageRegion(*renderer.device, renderer.vk->hdr.image, use, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                         {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), 0}, {width, height, 1},
                         half.data(), bytes)) {
        return {};
    }
    std::vector<float> out(half.size());
    for (std::size_t i = 0; i < half.size(); ++i) {
        out[i] = glm::unpackHalf1x16(half[i]);
    }
    return out;
}

/// One texel of the camera depth target after a frame (the frame leaves it
/// depth read-only, and so does this); -1 when the readback failed.
inline float ReadDepthTexel(rhi::Renderer& renderer, std::uint32_t x, std::uint32_t y) {
    if (renderer.vk->depth.image == VK_NULL_HANDLE) {
        return -1.0f;
    }
    float depth = -1.0f;
    const ImageUse use{VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                       VK_ACCESS_SHADER_READ_BIT};
    if (!CopyImageRegion(*renderer.device, renderer.vk->depth.image, use, {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 0, 1},
                         {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), 0}, {1, 1, 1}, &depth,
                         sizeof(depth))) {
        return -1.0f;
    }
    return depth;
}

/// Copies layers [baseLayer, baseLayer + layers) of the first level of an
/// image (in `layout`, left there afterwards; `written` is what last wrote
/// it, and shaders read it after) into host memory through a host-visible
/// buffer: bytesPerTexel each, rows tightly packed, layers one after another.
inline std::vector<std::uint8_t> ReadImageLayers(rhi::vulkan::VulkanDevice& vulkanDevice, VkImage image,
                                                 VkImageAspectFlags aspect, VkImageLayout layout, VkAccessFlags written,
                                                 VkExtent3D extent, std::uint32_t bytesPerTexel,
                                                 std::uint32_t baseLayer, std::uint32_t layers) {
    const VkDevice device = vulkanDevice.GetDevice();
    const VkDeviceSize size = VkDeviceSize{extent.width} * extent.height * extent.depth * layers * bytesPerTexel;
    VkBufferCreateInfo bufferInfo{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    bufferInfo.size = size;
    bufferInfo.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    VkBuffer buffer = VK_NULL_HANDLE;
    vkCreateBuffer(device, &bufferInfo, nullptr, &buffer);
    VkMemoryRequirements req{};
    vkGetBufferMemoryRequirements(device, buffer, &req);
    VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    alloc.allocationSize = req.size;
    alloc.memoryTypeIndex =
        rhi::vulkan::FindMemoryType(vulkanDevice.GetPhysicalDevice(), req.memoryTypeBits,
                                    VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    VkDeviceMemory memory = VK_NULL_HANDLE;
    vkAllocateMemory(device, &alloc, nullptr, &memory);
    vkBindBufferMemory(device, buffer, memory, 0);
    {
        rhi::vulkan::OneTimeSubmit oneShot(vulkanDevice);
        const VkCommandBuffer commands = oneShot.Get();
        VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
        barrier.srcAccessMask = written;
        barrier.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
        barrier.oldLayout = layout;
        barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = image;
        barrier.subresourceRange = {aspect, 0, 1, baseLayer, layers};
        vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                             nullptr, 0, nullptr, 1, &barrier);
        VkBufferImageCopy region{};
        region.imageSubresource = {aspect, 0, baseLayer, layers};
        region.imageExtent = extent;
        vkCmdCopyImageToBuffer(commands, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, 1, &region);
        VkImageMemoryBarrier back = barrier;
        back.srcAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
        back.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
        back.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        back.newLayout = layout;
        vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                             nullptr, 0, nullptr, 1, &back);
        oneShot.SubmitAndWait();
    }
    std::vector<std::uint8_t> bytes(size);
    void* mapped = nullptr;
    vkMapMemory(device, memory, 0, size, 0, &mapped);
    std::memcpy(bytes.data(), mapped, size);
    vkUnmapMemory(device, memory);
    vkDestroyBuffer(device, buffer, nullptr);
    vkFreeMemory(device, memory, nullptr);
    return bytes;
}

/// An RGBA16F image as floats, read in `layout` and left there; `written` is
/// what last touched it before, `readAfter` what reads it after and `stages`
/// the stages doing either. Empty (and the test failed) without a buffer.
inline std::vector<glm::vec4> ReadHalfTexels(rhi::vulkan::VulkanDevice& device, VkImage image, std::uint32_t w,
                                             std::uint32_t h, VkImageLayout layout, VkAccessFlags written,
                                             VkAccessFlags readAfter, VkPipelineStageFlags stages) {
    auto buffer = device.CreateBuffer(rhi::BufferUsage::Storage | rhi::BufferUsage::GpuOnly,
                                      static_cast<std::uint64_t>(w) * h * 8, nullptr);
    EXPECT_NE(buffer, nullptr);
    if (!buffer) {
        return {};
    }
    {
        rhi::vulkan::OneTimeSubmit oneShot(device);
        const rhi::ImageLayoutTransition transition(image, oneShot.Get());
        transition.Record(layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, written, VK_ACCESS_TRANSFER_READ_BIT, stages,
                          VK_PIPELINE_STAGE_TRANSFER_BIT);
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {w, h, 1};
        vkCmdCopyImageToBuffer(oneShot.Get(), image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer->GetHandle(), 1,
                               &region);
        transition.Record(VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, layout, VK_ACCESS_TRANSFER_READ_BIT, readAfter,
                          VK_PIPELINE_STAGE_TRANSFER_BIT, stages);
        oneShot.SubmitAndWait();
    }
    std::vector<std::uint16_t> halves(static_cast<std::size_t>(w) * h * 4);
    EXPECT_TRUE(buffer->ReadbackData(halves.data(), halves.size() * 2, 0));
    std::vector<glm::vec4> texels(static_cast<std::size_t>(w) * h);
    for (std::size_t i = 0; i < texels.size(); ++i) {
        for (int c = 0; c < 4; ++c) {
            texels[i][c] = glm::unpackHalf1x16(halves[i * 4 + static_cast<std::size_t>(c)]);
        }
    }
    return texels;
}

}  // namespace kavo::test
