#pragma once

#include <cstdint>
#include <memory>

#include <vulkan/vulkan.h>

namespace kavo::rhi::vulkan {

class VulkanDevice;

/// One fence with wait, reset and status. Destroyed before its device.
class VulkanFence {
public:
    /// Null (with an error line) when the fence cannot be created.
    [[nodiscard]] static std::unique_ptr<VulkanFence> Create(VulkanDevice* device, bool signaled);
    virtual ~VulkanFence();
    VulkanFence(const VulkanFence&) = delete;
    VulkanFence& operator=(const VulkanFence&) = delete;

    /// Waits up to timeoutNs nanoseconds; a time-out is only logged by the result check.
    virtual void Wait(std::uint64_t timeoutNs);
    virtual void Reset();
    /// True exactly when the fence is signalled.
    [[nodiscard]] virtual bool IsSignaled();

    [[nodiscard]] VkFence GetHandle() const { return m_fence; }

private:
    VulkanFence() = default;

    VulkanDevice* m_device = nullptr;
    VkFence m_fence = VK_NULL_HANDLE;
};

}  // namespace kavo::rhi::vulkan
