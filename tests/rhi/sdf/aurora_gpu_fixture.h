/*
 * Builds a partial renderer by hand, with just a device, a descriptor pool, a sky set layout,
 * command buffers and the mesh volumes, and shares it between tests through static state. The
 * first request creates it, and the environment's teardown takes it apart after the last test. The
 * test class adds helpers that record and submit one frame at a time and read images back to the
 * CPU. Because the renderer is shared, settings or resources a test changes remain for the next
 * one.
 */
#pragma once

// One headless renderer for the distance-field and surface-cache GPU tests,
// made once per test executable: its device runs the validation layer with
// its synchronization checks, and the mesh volumes of the 569 slots are made
// once. Each test fails on a validation message.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include <glm/gtc/packing.hpp>
#include <glm/vec4.hpp>

#include "engine/core/log.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/sdf/distance_fields.h"
#include "engine/rhi/private/textures/environment_placeholders.h"
#include "engine/rhi/private/vulkan/commands/one_time_submit.h"
#include "engine/rhi/private/vulkan/commands/vulkan_command_buffer.h"
#include "engine/rhi/private/vulkan/commands/vulkan_fence.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/resources/vulkan_memory.h"
#include "engine/rhi/renderer.h"
#include "tests/common/validation_log.h"
#include "tests/rhi/lighting_test_support.h"
#include "tests/rhi/shared_renderer_test.h"
#include "tests/rhi/sync_validated_device.h"

namespace kavo::test {

class AuroraGpuEnvironment : public ::testing::Environment {
public:
    /// The shared renderer, or null when no device could be made.
    static rhi::Renderer* Get() {
        if (!s_tried) {
            // Set before the attempt, so a failed creation is not repeated for each test; later
            // calls just return null.
            s_tried = true;
            Create();
        }
        return s_renderer.get();
    }
    void TearDown() override {
        // Nothing was made if no test asked for the renderer or the device could not be created.
        if (!s_renderer) {
            return;
        }
        rhi::Renderer& r = *s_renderer;
        // Vulkan objects must not be destroyed while submitted work still uses them, so the queues
        // are drained first.
        r.device->WaitIdle();
        r.DestroyAuroraProbeUpsample();
        r.DestroyAuroraScreenProbes();
        DestroyEnvironmentPlaceholders(r.device->GetDevice(), r.vk->environmentPlaceholders);
        r.DestroySurfaceCache();
        r.DestroyAuroraSDFs();
        r.DestroyAtmosphereLUT();
        for (auto& commands : r.frameSlots.commandBuffers) {
            commands.reset();
        }
        // The layout and pool were made here with raw Vulkan calls, so they are destroyed here,
        // while the device still exists. Destroying the pool also frees the sets left in it, so it
        // comes after the passes that allocated from it. The renderer goes last.
        const VkDevice device = r.device->GetDevice();
        vkDestroyDescriptorSetLayout(device, r.vk->skySetLayout, nullptr);
        r.vk->skySetLayout = VK_NULL_HANDLE;
        vkDestroyDescriptorPool(device, s_pool, nullptr);
        r.vk->descriptorPool = VK_NULL_HANDLE;
        s_renderer.reset();
    }

private:
    static void Create() {
        auto renderer = std::make_unique<rhi::Renderer>();
        renderer->device = CreateSyncValidatedDevice();
        if (!renderer->device) {
            return;
        }
        const VkDevice device = renderer->device->GetDevice();
        // These counts are totals for the whole pool, shared by up to 48 sets, not limits for a
        // single set. A test pass that needs more sets or descriptors has to raise them.
        const VkDescriptorPoolSize sizes[] = {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1024},
                                              {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 32},
                                              {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 32}};
        VkDescriptorPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
        // Sets of the screen probes are freed on every re-creation.
        poolInfo.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
        poolInfo.maxSets = 48;
        poolInfo.poolSizeCount = 3;
        poolInfo.pPoolSizes = sizes;
        vkCreateDescriptorPool(device, &poolInfo, nullptr, &s_pool);
        renderer->vk->descriptorPool = s_pool;
        // Whatever pool the caller filled in is replaced by the shared one on a copy, leaving the
        // caller's struct untouched. The device handle is captured by value because the lambda
        // outlives this function; the pool is static and needs no capture.
        renderer->vk->allocateSets = [device](const VkDescriptorSetAllocateInfo& info, VkDescriptorSet* sets) {
            VkDescriptorSetAllocateInfo withPool = info;
            withPool.descriptorPool = s_pool;
            return vkAllocateDescriptorSets(device, &withPool, sets);
        };
        renderer->vk->skySetLayout = MakeSamplerSetLayout(device, 8);
        for (auto& commands : renderer->frameSlots.commandBuffers) {
            commands = renderer->device->CreateCommandBuffer();
        }
        // The result is only recorded and the renderer is kept either way, so a test that needs
        // the volumes has to check the flag itself.
        s_meshSdfsMade = renderer->CreateAuroraMeshSDFs();
        s_renderer = std::move(renderer);
    }

public:
    // Means something only after Get() has run; it is also false when there is no device.
    static inline bool s_meshSdfsMade = false;

private:
    static inline std::unique_ptr<rhi::Renderer> s_renderer;
    static inline bool s_tried = false;
    static inline VkDescriptorPool s_pool = VK_NULL_HANDLE;
};

// An inline variable is one object across all files that include this header, so the environment
// is registered once per executable. GoogleTest takes ownership of it and deletes it.
inline ::testing::Environment* const kAuroraGpuEnvironment =
    ::testing::AddGlobalTestEnvironment(new AuroraGpuEnvironment);

class AuroraGpuTest : public SharedRendererTest<AuroraGpuEnvironment> {
protected:
    void SetUp() override {
        SharedRendererTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so without this check
        // the next line could use a null renderer.
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(renderer->device->IsSynchronizationValidationOn());
    }

    /// Records fn into frame slot `slot`'s command buffer as that frame,
    /// submits it and waits.
    template <typename Fn>
    void RunFrame(std::uint32_t slot, Fn&& fn) {
        // Set before fn runs, so code that looks up per-frame resources through frameIndex uses
        // the slot whose command buffer is being recorded. It returns to 0 once the work is done.
        renderer->frameIndex = slot;
        rhi::vulkan::VulkanCommandBuffer& commands = *renderer->frameSlots.commandBuffers[slot];
        commands.Begin();
        fn();
        commands.End();
        auto fence = renderer->device->CreateFence(false);
        renderer->device->Submit(commands, fence.get());
        // The limit is in nanoseconds, 60 seconds in all. The wait also keeps the local fence
        // alive while the GPU may still signal it.
        fence->Wait(60'000'000'000ull);
        renderer->frameIndex = 0;
    }

    /// Every texel of every layer of a shader-readable image (left so), rows
    /// tightly packed, layers one after the other.
    std::vector<std::uint8_t> ReadImage(VkImage image, VkExtent3D extent, std::uint32_t layers,
                                        std::uint32_t bytesPerTexel) {
        return ReadImageLayers(*renderer->device, image, VK_IMAGE_ASPECT_COLOR_BIT,
                               VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_SHADER_WRITE_BIT, extent,
                               bytesPerTexel, 0, layers);
    }

    /// Half-float texels as floats, `channels` per texel.
    static std::vector<float> HalfsToFloats(const std::vector<std::uint8_t>& bytes) {
        // Two bytes make one value, and the result stays flat: with four channels, channel 2 of
        // texel 5 is at index 5 * 4 + 2 = 22.
        std::vector<float> out(bytes.size() / 2);
        for (std::size_t i = 0; i < out.size(); ++i) {
            std::uint16_t h = 0;
            // Copying avoids reading a 16-bit value through a byte pointer, which would break the
            // aliasing rules.
            std::memcpy(&h, bytes.data() + i * 2, 2);
            out[i] = glm::unpackHalf1x16(h);
        }
        return out;
    }
};

}  // namespace kavo::test
