#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

namespace kavo::rhi::vulkan {

class VulkanDevice;

/// The start of every one-shot recording: a transient pool on `family` and
/// one primary command buffer from it, begun for a single submission. On
/// failure the Vulkan check has logged the call, `failedStep` names it
/// ("command pool" or "command buffer") and the caller still owns the pool;
/// a buffer that was allocated but failed to begin stays in `commands`.
[[nodiscard]] bool BeginOneShot(VkDevice device, std::uint32_t family, VkCommandPool& pool, VkCommandBuffer& commands,
                                const char*& failedStep);

/// One-shot GPU work that blocks the main thread: a transient command pool on
/// the graphics family with one primary command buffer, begun for a single
/// submission. SubmitAndWait submits it without semaphores or fence, waits
/// for the graphics queue to go idle and frees the pool; a recording that is
/// never submitted is freed unsubmitted by the destructor.
class OneTimeSubmit {
public:
    /// Creates the pool and begins the command buffer; failures are logged
    /// through the Vulkan check and leave IsRecording() false.
    explicit OneTimeSubmit(VulkanDevice& device);
    ~OneTimeSubmit();
    OneTimeSubmit(const OneTimeSubmit&) = delete;
    OneTimeSubmit& operator=(const OneTimeSubmit&) = delete;

    /// True while commands can be recorded.
    [[nodiscard]] bool IsRecording() const { return m_commandBuffer != VK_NULL_HANDLE; }
    [[nodiscard]] VkCommandBuffer Get() const { return m_commandBuffer; }

    /// Ends, submits, waits for the graphics queue to go idle, frees the pool.
    /// Does nothing when not recording.
    void SubmitAndWait();
    /// Ends and submits, signalling `fence`, without waiting: the work runs
    /// while the caller goes on. The owner waits for the fence before this
    /// object goes (the pool is freed with it). False (nothing submitted, the
    /// pool freed) when not recording or when ending or submitting failed.
    [[nodiscard]] bool Submit(VkFence fence);

private:
    void Release();

    VkDevice m_device = VK_NULL_HANDLE;
    VkQueue m_queue = VK_NULL_HANDLE;
    VkCommandPool m_pool = VK_NULL_HANDLE;
    VkCommandBuffer m_commandBuffer = VK_NULL_HANDLE;
};

}  // namespace kavo::rhi::vulkan
