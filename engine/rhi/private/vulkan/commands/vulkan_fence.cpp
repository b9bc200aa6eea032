/*
 * Wraps one VkFence for its whole life. Create stores the device that Wait, Reset, IsSignaled and
 * the destructor later use, and the results of waiting and resetting go through CheckVk instead of
 * back to the caller.
 */
#include "engine/rhi/private/vulkan/commands/vulkan_fence.h"

#include "engine/core/log.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"

namespace kavo::rhi::vulkan {

std::unique_ptr<VulkanFence> VulkanFence::Create(VulkanDevice* device, bool signaled) {
    std::unique_ptr<VulkanFence> fence(new VulkanFence());
    VkFenceCreateInfo info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    info.flags = signaled ? VK_FENCE_CREATE_SIGNALED_BIT : 0;
    const VkResult result = vkCreateFence(device->GetDevice(), &info, nullptr, &fence->m_fence);
    if (result != VK_SUCCESS) {
        core::Log(core::LogLevel::Error, kLogCategory, "Failed to create fence ({})", static_cast<int>(result));
        return nullptr;
    }
    // Set only after success: when creation fails, the half-built object is destroyed with
    // m_device still null, so its destructor skips vkDestroyFence.
    fence->m_device = device;
    return fence;
}

VulkanFence::~VulkanFence() {
    if (m_device != nullptr) {
        vkDestroyFence(m_device->GetDevice(), m_fence, nullptr);
    }
}

void VulkanFence::Wait(std::uint64_t timeoutNs) {
    CheckVk(vkWaitForFences(m_device->GetDevice(), 1, &m_fence, VK_TRUE, timeoutNs));
}

void VulkanFence::Reset() {
    CheckVk(vkResetFences(m_device->GetDevice(), 1, &m_fence));
}

bool VulkanFence::IsSignaled() {
    // Error results also give false, so a lost device can look like a fence still pending.
    return vkGetFenceStatus(m_device->GetDevice(), m_fence) == VK_SUCCESS;
}

}  // namespace kavo::rhi::vulkan
