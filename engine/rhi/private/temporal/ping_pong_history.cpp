/*
 * Manages the paired images of a temporal pass and the descriptor sets that go with them.
 * CreateImages and CreateSetLayout come first, because AllocateSet needs the layout and
 * AllocateEnvironmentSet needs the image's view. The pass's own sets are only allocated here, not
 * written, while the environment sets are also filled with first bindings. Those environment
 * handles live in the caller's array; this class remembers just their slots and pools, so Destroy
 * needs the same array back.
 */
#include "engine/rhi/private/temporal/ping_pong_history.h"

#include "engine/rhi/private/frame/descriptor_writes.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/pipelines/descriptor_set_layout.h"
#include "engine/rhi/private/vulkan/resources/vulkan_handle_release.h"

namespace kavo::rhi {

PingPongHistory::PingPongHistory(std::array<std::size_t, 2> environmentSlots) : m_environmentSlots(environmentSlots) {}

void PingPongHistory::CreateImages(vulkan::VulkanDevice& device, VkExtent2D extent,
                                   const std::array<const char*, 2>& names) {
    for (std::size_t i = 0; i < m_images.size(); ++i) {
        OwnedImageDesc desc;
        desc.format = VK_FORMAT_R16G16B16A16_SFLOAT;
        desc.extent = {extent.width, extent.height, 1};
        desc.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
        desc.debugName = names[i];
        m_images[i] = CreateOwnedImage(device, desc);
    }
}

void PingPongHistory::CreateSetLayout(VkDevice device) {
    if (m_setLayout != VK_NULL_HANDLE) {
        return;
    }
    std::array<VkDescriptorSetLayoutBinding, 3> bindings{};
    for (std::uint32_t b = 0; b < bindings.size(); ++b) {
        // The loop counter is the binding number, giving bindings 0, 1 and 2 with one descriptor
        // each.
        bindings[b] = {b, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
    }
    m_setLayout = CreateDescriptorSetLayout(device, bindings);
}

bool PingPongHistory::AllocateSet(const FramePassSetup& setup, std::size_t i) {
    // The pool is kept beside the set because Destroy must return each set to the pool it came
    // from.
    return setup.allocateSet(m_setLayout, m_sets[i], m_setPools[i]);
}

bool PingPongHistory::AllocateEnvironmentSet(const FramePassSetup& setup, std::size_t i,
                                             const TemporalPassInputs& inputs) {
    // A reference, so the new handle lands directly in the caller's array: with slots {2, 3},
    // image 1 fills environmentSets[3].
    VkDescriptorSet& environment = inputs.environmentSets[m_environmentSlots[i]];
    const VkImageView outView = m_images[i].view;
    // Allocation runs before the view is tested, so a false result can still leave an allocated
    // set, which Destroy returns through the stored pool.
    if (!setup.allocateSet(inputs.environmentLayout, environment, m_environmentPools[i]) || outView == VK_NULL_HANDLE) {
        return false;
    }
    const VkDevice device = setup.device.GetDevice();
    constexpr VkImageLayout kRead = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    WriteImageBinding(device, environment, 0, outView, inputs.hdrSampler, kRead);
    WriteImageBinding(device, environment, 1, inputs.depthView, inputs.depthSampler, inputs.depthLayout);
    // Placeholders until the environment writers bind the sky view and aerial
    // tables; binding 3 is a 3D image, so it takes the neutral volume rather
    // than a 2D view.
    WriteImageBinding(device, environment, 2, outView, inputs.hdrSampler, kRead);
    // Without a placeholder volume, binding 3 stays unwritten and the call still succeeds.
    if (inputs.aerialPlaceholder != VK_NULL_HANDLE) {
        WriteImageBinding(device, environment, 3, inputs.aerialPlaceholder, inputs.hdrSampler, kRead);
    }
    return true;
}

void PingPongHistory::Destroy(VkDevice device, std::span<VkDescriptorSet> environmentSets) {
    for (std::size_t i = 0; i < 2; ++i) {
        // Sets go first, then the layout and the images they refer to. The slots are kept, so a
        // later allocation uses the same places in the array.
        FreeEffectSet(device, m_setPools[i], m_sets[i]);
        FreeEffectSet(device, m_environmentPools[i], environmentSets[m_environmentSlots[i]]);
    }
    DestroySetLayout(device, m_setLayout);
    for (OwnedImage& image : m_images) {
        DestroyOwnedImage(device, image);
    }
}

}  // namespace kavo::rhi
