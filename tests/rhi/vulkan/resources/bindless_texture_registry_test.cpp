/*
 * Exercises the registry that hands out numbered texture slots backed by a descriptor set. The
 * fixture makes one image, view and sampler by hand, and the device tests register that same pair
 * repeatedly, because slot numbers and log lines are what they compare. The last two tests need no
 * device: they pass hand-set DeviceCaps to static functions that decide whether the registry is
 * supported and which shader stages it names. Registration works only after a successful
 * Initialize.
 */
#include "engine/rhi/private/vulkan/resources/bindless_texture_registry.h"

#include <gtest/gtest.h>

#include "engine/rhi/private/vulkan/device/device_caps.h"
#include "tests/common/log_capture.h"
#include "tests/rhi/rhi_test_support.h"

namespace kavo::test {
namespace {

using rhi::BindlessTextureRegistry;

// One sampled image, its view and a sampler, enough to fill descriptors.
class BindlessRegistryTest : public RhiDeviceTest {
protected:
    // The base call comes first because it provides the device. The order after it is fixed by
    // Vulkan: the image must have memory bound before a view of it may be created. A failed ASSERT
    // leaves the later handles null, which TearDown can cope with.
    void SetUp() override {
        RhiDeviceTest::SetUp();
        const VkDevice vk = device->GetDevice();
        VkImageCreateInfo image{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
        image.imageType = VK_IMAGE_TYPE_2D;
        image.format = VK_FORMAT_R8G8B8A8_UNORM;
        image.extent = {4, 4, 1};
        image.mipLevels = 1;
        image.arrayLayers = 1;
        image.samples = VK_SAMPLE_COUNT_1_BIT;
        image.usage = VK_IMAGE_USAGE_SAMPLED_BIT;
        ASSERT_EQ(vkCreateImage(vk, &image, nullptr, &m_image), VK_SUCCESS);
        VkMemoryRequirements requirements{};
        vkGetImageMemoryRequirements(vk, m_image, &requirements);
        VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
        allocate.allocationSize = requirements.size;
        // No memory properties are demanded, since the texels are neither written nor read here; a
        // type that the image's own requirements allow is enough.
        allocate.memoryTypeIndex = device->ChooseMemoryType(requirements.memoryTypeBits, 0).index;
        ASSERT_EQ(vkAllocateMemory(vk, &allocate, nullptr, &m_memory), VK_SUCCESS);
        ASSERT_EQ(vkBindImageMemory(vk, m_image, m_memory, 0), VK_SUCCESS);
        VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
        view.image = m_image;
        view.viewType = VK_IMAGE_VIEW_TYPE_2D;
        view.format = image.format;
        view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        ASSERT_EQ(vkCreateImageView(vk, &view, nullptr, &m_view), VK_SUCCESS);
        // The zeroed fields are valid settings: nearest filtering and repeat addressing.
        VkSamplerCreateInfo sampler{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
        ASSERT_EQ(vkCreateSampler(vk, &sampler, nullptr, &m_sampler), VK_SUCCESS);
    }
    // Runs even when SetUp stopped early, hence the device check; the Vulkan destroy and free
    // calls ignore null handles. The view goes before its image and the image before its memory,
    // and all of it before the base class lets go of the device.
    void TearDown() override {
        if (device != nullptr) {
            const VkDevice vk = device->GetDevice();
            vkDestroySampler(vk, m_sampler, nullptr);
            vkDestroyImageView(vk, m_view, nullptr);
            vkDestroyImage(vk, m_image, nullptr);
            vkFreeMemory(vk, m_memory, nullptr);
        }
        RhiDeviceTest::TearDown();
    }

    VkImage m_image = VK_NULL_HANDLE;
    VkDeviceMemory m_memory = VK_NULL_HANDLE;
    VkImageView m_view = VK_NULL_HANDLE;
    VkSampler m_sampler = VK_NULL_HANDLE;
};

TEST_F(BindlessRegistryTest, SlotsComeOutInOrderUntilTheRegistryIsFull) {
    LogCapture log;
    BindlessTextureRegistry registry;
    ASSERT_TRUE(registry.Initialize(device));
    const std::uint32_t capacity = registry.GetCapacity();
    // The capacity is the device's slot count capped at 4096: a device with 1000 slots gives 1000,
    // one with a million gives 4096.
    EXPECT_EQ(capacity, std::min(device->GetCaps().bindlessSlots, 4096u));
    // With no capacity the loop below would pass without registering anything, and a single slot
    // could not show an order.
    ASSERT_GT(capacity, 1u);
    EXPECT_TRUE(log.Has(fmt::format("Bindless texture registry online ({} slots)", capacity)));
    EXPECT_NE(registry.GetDescriptorSet(), VK_NULL_HANDLE);
    EXPECT_NE(registry.GetDescriptorSetLayout(), VK_NULL_HANDLE);

    for (std::uint32_t expected = 0; expected < capacity; ++expected) {
        // ASSERT ends the test at the first wrong slot instead of repeating the failure for up to
        // 4096 rounds.
        ASSERT_EQ(registry.Register(m_view, m_sampler), expected);
    }
    EXPECT_FALSE(log.Contains("out of slots"));
    // The loop used slots 0 to capacity - 1, so this is the first call that finds none left.
    EXPECT_EQ(registry.Register(m_view, m_sampler), BindlessTextureRegistry::kInvalidSlot);
    EXPECT_TRUE(log.Has(fmt::format("BindlessTextureRegistry: out of slots ({} / {})", capacity, capacity)));
    // Comparing with the literal also pins the value of kInvalidSlot, which is far above the
    // largest possible slot, 4095.
    EXPECT_EQ(registry.Register(m_view, m_sampler), 0xFFFFFFFFu);  // and every later one
}

TEST_F(BindlessRegistryTest, NothingIsRegisteredWithoutASetOrHandles) {
    LogCapture log;
    BindlessTextureRegistry registry;
    EXPECT_EQ(registry.Register(m_view, m_sampler), 0xFFFFFFFFu);  // before Initialize
    // A failed Initialize leaves the registry as it was: registering still returns the invalid
    // slot without logging, and the same object can be initialized properly afterwards.
    EXPECT_FALSE(registry.Initialize(nullptr));
    EXPECT_EQ(registry.Register(m_view, m_sampler), 0xFFFFFFFFu);
    EXPECT_TRUE(log.Lines().empty());

    ASSERT_TRUE(registry.Initialize(device));
    EXPECT_EQ(registry.Register(VK_NULL_HANDLE, m_sampler), 0xFFFFFFFFu);
    EXPECT_EQ(registry.Register(m_view, VK_NULL_HANDLE), 0xFFFFFFFFu);
    EXPECT_EQ(registry.Register(m_view, m_sampler), 0u);  // the rejected calls took no slot
    EXPECT_EQ(registry.Register(m_view, m_sampler), 1u);
}

TEST(BindlessRegistryCaps, EveryDescriptorIndexingFeatureIsNeeded) {
    rhi::vulkan::DeviceCaps caps;
    caps.bindless = caps.runtimeDescriptorArray = caps.descriptorBindingPartiallyBound =
        caps.descriptorBindingSampledImageUpdateAfterBind = true;
    EXPECT_TRUE(BindlessTextureRegistry::DeviceSupports(caps));
    // Each round clears one feature in a fresh copy through a member pointer, leaving the other
    // three on, so a forgotten check shows up as an unexpected true.
    for (bool rhi::vulkan::DeviceCaps::*feature :
         {&rhi::vulkan::DeviceCaps::bindless, &rhi::vulkan::DeviceCaps::runtimeDescriptorArray,
          &rhi::vulkan::DeviceCaps::descriptorBindingPartiallyBound,
          &rhi::vulkan::DeviceCaps::descriptorBindingSampledImageUpdateAfterBind}) {
        rhi::vulkan::DeviceCaps missing = caps;
        missing.*feature = false;
        EXPECT_FALSE(BindlessTextureRegistry::DeviceSupports(missing));
    }
}

}  // namespace
}  // namespace kavo::test

namespace kavo::test {
namespace {

// The closest-hit stage may be named only where ray tracing is enabled.
TEST(BindlessRegistryStages, ClosestHitOnlyWithRayTracing) {
    rhi::vulkan::DeviceCaps caps;
    caps.rayTracing = false;
    EXPECT_EQ(rhi::BindlessTextureRegistry::BindlessShaderStages(caps),
              static_cast<VkShaderStageFlags>(VK_SHADER_STAGE_FRAGMENT_BIT));
    // The closest-hit bit joins the fragment bit and does not replace it.
    caps.rayTracing = true;
    EXPECT_EQ(rhi::BindlessTextureRegistry::BindlessShaderStages(caps),
              static_cast<VkShaderStageFlags>(VK_SHADER_STAGE_FRAGMENT_BIT | VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR));
}

}  // namespace
}  // namespace kavo::test
