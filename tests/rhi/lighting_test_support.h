#pragma once

// A renderer with its own headless, validating device and the pieces the
// renderer core would normally give the sun-shadow and sky code: a
// descriptor pool, the shadow and sky set layouts, a frame command buffer.
// Plus image read-back (through hdr_readback.h) for checking what the GPU
// wrote.

#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/shadows/shadow_maps.h"
#include "engine/rhi/private/vulkan/commands/one_time_submit.h"
#include "engine/rhi/private/vulkan/commands/vulkan_command_buffer.h"
#include "engine/rhi/private/vulkan/commands/vulkan_fence.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/resources/vulkan_memory.h"
#include "engine/rhi/renderer.h"
#include "tests/common/validation_log.h"
#include "tests/rhi/hdr_readback.h"

namespace kavo::test {

inline VkDescriptorSetLayout MakeSamplerSetLayout(VkDevice device, std::uint32_t count) {
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    for (std::uint32_t b = 0; b < count; ++b) {
        bindings.push_back({b, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr});
    }
    VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    info.bindingCount = count;
    info.pBindings = bindings.data();
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    vkCreateDescriptorSetLayout(device, &info, nullptr, &layout);
    return layout;
}

class LightingRendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        rhi::vulkan::VulkanDeviceDesc desc;
        desc.headless = true;
        desc.validation = true;
        desc.synchronizationValidation = synchronizationValidation;
        renderer.device = rhi::vulkan::VulkanDevice::Create(desc);
        ASSERT_NE(renderer.device, nullptr) << "no Vulkan device (is lavapipe installed?)";
        const VkDevice device = renderer.device->GetDevice();
        const VkDescriptorPoolSize sizes[] = {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 64},
                                              {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 16}};
        VkDescriptorPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
        poolInfo.maxSets = 16;
        poolInfo.poolSizeCount = 2;
        poolInfo.pPoolSizes = sizes;
        vkCreateDescriptorPool(device, &poolInfo, nullptr, &pool);
        renderer.vk->allocateSets = [this](const VkDescriptorSetAllocateInfo& info, VkDescriptorSet* sets) {
            VkDescriptorSetAllocateInfo withPool = info;
            withPool.descriptorPool = pool;
            return vkAllocateDescriptorSets(renderer.device->GetDevice(), &withPool, sets);
        };
        renderer.vk->shadowSetLayout = MakeSamplerSetLayout(device, 7);
        renderer.vk->skySetLayout = MakeSamplerSetLayout(device, 8);
        renderer.frameSlots.commandBuffers[0] = renderer.device->CreateCommandBuffer();
        ASSERT_NE(renderer.frameSlots.commandBuffers[0], nullptr);
    }

    void TearDown() override {
        if (!renderer.device) {
            return;
        }
        renderer.device->WaitIdle();
        renderer.DestroyShadowMaps();
        renderer.DestroyAtmosphereLUT();
        renderer.shadows->DestroyPipelines();
        renderer.frameSlots.commandBuffers[0].reset();
        const VkDevice device = renderer.device->GetDevice();
        vkDestroyDescriptorSetLayout(device, renderer.vk->skySetLayout, nullptr);
        renderer.vk->skySetLayout = VK_NULL_HANDLE;
        vkDestroyDescriptorPool(device, pool, nullptr);
        ExpectDeviceValidationClean(*renderer.device);
    }

    /// Records fn into the frame command buffer, submits it and waits.
    template <typename Fn>
    void RunFrame(Fn&& fn) {
        rhi::vulkan::VulkanCommandBuffer& commands = *renderer.frameSlots.commandBuffers[0];
        commands.Begin();
        fn();
        commands.End();
        auto fence = renderer.device->CreateFence(false);
        renderer.device->Submit(commands, fence.get());
        fence->Wait(30'000'000'000ull);
    }

    /// Copies every texel of one layer of an image (in `layout`, left there
    /// afterwards) into host memory, bytesPerTexel each, rows tightly packed.
    std::vector<std::uint8_t> ReadImage(VkImage image, VkImageAspectFlags aspect, VkImageLayout layout,
                                        VkExtent3D extent, std::uint32_t bytesPerTexel, std::uint32_t layer = 0) {
        return ReadImageLayers(*renderer.device, image, aspect, layout, VK_ACCESS_MEMORY_WRITE_BIT, extent,
                               bytesPerTexel, layer, 1);
    }

    /// Set before SetUp to run the device with the synchronization checks.
    bool synchronizationValidation = false;
    rhi::Renderer renderer;
    VkDescriptorPool pool = VK_NULL_HANDLE;
};

}  // namespace kavo::test
