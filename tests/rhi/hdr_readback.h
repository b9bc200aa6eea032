#pragma once

// Reads part of a renderer's HDR target back to the CPU for GPU tests.

#include <cstdint>
#include <utility>
#include <vector>

#include <vulkan/vulkan.h>
#include <glm/gtc/packing.hpp>

#include "engine/rhi/buffer_usage.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/vulkan/vulkan_buffer.h"
#include "engine/rhi/private/vulkan/vulkan_command_buffer.h"
#include "engine/rhi/private/vulkan/vulkan_device.h"
#include "engine/rhi/private/vulkan/vulkan_fence.h"
#include "engine/rhi/renderer.h"

namespace kavo::test {

/// The RGBA16F texels of a rectangle of the HDR target as floats (four per
/// texel, rows top first); the target is left as a colour attachment. Empty
/// when the readback could not be made.
inline std::vector<float> ReadHdrRegion(rhi::Renderer& renderer, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                        std::uint32_t height) {
    rhi::vulkan::VulkanDevice& device = *renderer.device;
    const std::size_t bytes = static_cast<std::size_t>(width) * height * 8;
    auto buffer = device.CreateBuffer(rhi::BufferUsage::Storage | rhi::BufferUsage::GpuOnly, bytes, nullptr);
    auto commands = device.CreateCommandBuffer();
    auto fence = device.CreateFence(false);
    if (!buffer || !commands || !fence) {
        return {};
    }
    commands->Begin();
    const VkCommandBuffer cmd = commands->GetHandle();
    VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    barrier.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    barrier.oldLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = renderer.vk->hdr.image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                         nullptr, 0, nullptr, 1, &barrier);
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageOffset = {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), 0};
    region.imageExtent = {width, height, 1};
    vkCmdCopyImageToBuffer(cmd, renderer.vk->hdr.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer->GetHandle(), 1,
                           &region);
    std::swap(barrier.oldLayout, barrier.newLayout);
    barrier.srcAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    barrier.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0, 0,
                         nullptr, 0, nullptr, 1, &barrier);
    commands->End();
    device.Submit(*commands, fence.get());
    fence->Wait(5'000'000'000ull);
    std::vector<std::uint16_t> half(bytes / 2);
    if (!buffer->ReadbackData(half.data(), bytes, 0)) {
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
    rhi::vulkan::VulkanDevice& device = *renderer.device;
    auto buffer = device.CreateBuffer(rhi::BufferUsage::Storage | rhi::BufferUsage::GpuOnly, 4, nullptr);
    auto commands = device.CreateCommandBuffer();
    auto fence = device.CreateFence(false);
    if (!buffer || !commands || !fence || renderer.vk->depth.image == VK_NULL_HANDLE) {
        return -1.0f;
    }
    commands->Begin();
    const VkCommandBuffer cmd = commands->GetHandle();
    VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    barrier.srcAccessMask = VK_ACCESS_SHADER_READ_BIT;
    barrier.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    barrier.oldLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;
    barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = renderer.vk->depth.image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &barrier);
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 0, 1};
    region.imageOffset = {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), 0};
    region.imageExtent = {1, 1, 1};
    vkCmdCopyImageToBuffer(cmd, renderer.vk->depth.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer->GetHandle(), 1,
                           &region);
    std::swap(barrier.oldLayout, barrier.newLayout);
    barrier.srcAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &barrier);
    commands->End();
    device.Submit(*commands, fence.get());
    fence->Wait(5'000'000'000ull);
    float depth = -1.0f;
    if (!buffer->ReadbackData(&depth, sizeof(depth), 0)) {
        return -1.0f;
    }
    return depth;
}

}  // namespace kavo::test
