#pragma once

// What the tests of the frame's full-screen passes (bloom, TAA, upscale, the
// composite) share: a started windowed renderer under the validation layer's
// synchronization checks, the test's own uploads into the renderer's targets
// with barriers that depend on everything (so only the renderer's barriers
// are judged), and submitting the frame's command buffer.

#include <cstdint>
#include <functional>
#include <vector>

#include <gtest/gtest.h>
#include <glm/gtc/packing.hpp>

#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/vulkan/commands/vulkan_command_buffer.h"
#include "engine/rhi/private/vulkan/commands/vulkan_fence.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/renderer.h"
#include "tests/rhi/synchronization_validation.h"
#include "tests/rhi/windowed_renderer.h"

namespace kavo::test {

// A full dependency on everything before and after the layout change.
inline void FullBarrier(VkCommandBuffer cmd, VkImage image, VkImageAspectFlags aspect, VkImageLayout from,
                        VkImageLayout to) {
    VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    barrier.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {aspect, 0, 1, 0, 1};
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &barrier);
}

// Copies a buffer into the whole first level of a colour image whose old
// contents are dropped, leaving the image in `after`.
inline void UploadColourImage(VkCommandBuffer cmd, VkBuffer from, VkImage image, VkExtent3D extent,
                              VkImageLayout after) {
    FullBarrier(cmd, image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = extent;
    vkCmdCopyBufferToImage(cmd, from, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    FullBarrier(cmd, image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, after);
}

// RGBA16F texels, rows top first: one grey value per pixel, alpha 1.
inline std::vector<std::uint16_t> GreyHalfTexels(std::uint32_t width, std::uint32_t height,
                                                 const std::function<float(std::uint32_t, std::uint32_t)>& grey) {
    std::vector<std::uint16_t> texels;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint16_t v = glm::packHalf1x16(grey(x, y));
            texels.insert(texels.end(), {v, v, v, glm::packHalf1x16(1.0f)});
        }
    }
    return texels;
}

class PostPassTest : public WindowedRendererTest {
protected:
    /// Makes the window (at the size a test set before) and starts the
    /// renderer with the synchronization checks on.
    void SetUp() override {
        synchronizationChecks = true;
        WindowedRendererTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(InitializeRenderer());
        ASSERT_TRUE(renderer->device->IsSynchronizationValidationOn());
    }

    /// The current frame's command buffer, begun for the test's recording.
    rhi::vulkan::VulkanCommandBuffer& BeginFrameCommands() {
        rhi::vulkan::VulkanCommandBuffer& commands = *renderer->FrameCommandBuffer();
        commands.Begin();
        return commands;
    }

    /// Ends what BeginFrameCommands began, submits it and waits for the device.
    void SubmitAndWait(rhi::vulkan::VulkanCommandBuffer& commands) {
        rhi::vulkan::VulkanDevice& device = *renderer->device;
        commands.End();
        auto fence = device.CreateFence(false);
        device.Submit(commands, fence.get());
        fence->Wait(30'000'000'000ull);
        device.WaitIdle();
    }
};

}  // namespace kavo::test
