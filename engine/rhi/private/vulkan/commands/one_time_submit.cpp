/*
 * Records a short piece of GPU work into a throwaway pool and submits it once. The constructor
 * calls BeginOneShot to build the pool and buffer, the caller records through Get(), and
 * SubmitAndWait or Submit finishes the job. A null m_commandBuffer is the shared sign that nothing
 * is being recorded, and both submit calls return early on it.
 */
#include "engine/rhi/private/vulkan/commands/one_time_submit.h"

#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/resources/vulkan_handle_release.h"

namespace kavo::rhi::vulkan {

bool BeginOneShot(VkDevice device, std::uint32_t family, VkCommandPool& pool, VkCommandBuffer& commands,
                  const char*& failedStep) {
    VkCommandPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    poolInfo.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    poolInfo.queueFamilyIndex = family;
    if (CheckVk(vkCreateCommandPool(device, &poolInfo, nullptr, &pool)) != VK_SUCCESS) {
        // The null handle tells a caller cleaning up after the failure that no pool was made.
        pool = VK_NULL_HANDLE;
        failedStep = "command pool";
        return false;
    }
    VkCommandBufferAllocateInfo allocate{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    allocate.commandPool = pool;
    allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocate.commandBufferCount = 1;
    if (CheckVk(vkAllocateCommandBuffers(device, &allocate, &commands)) != VK_SUCCESS) {
        commands = VK_NULL_HANDLE;
        failedStep = "command buffer";
        return false;
    }
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (CheckVk(vkBeginCommandBuffer(commands, &begin)) != VK_SUCCESS) {
        failedStep = "command buffer";
        return false;
    }
    return true;
}

OneTimeSubmit::OneTimeSubmit(VulkanDevice& device) : m_device(device.GetDevice()), m_queue(device.GetGraphicsQueue()) {
    const char* failedStep = nullptr;
    // A buffer that was allocated but failed to begin is still non-null here, so it has to be
    // cleared for IsRecording() to be false.
    if (!BeginOneShot(m_device, device.GetGraphicsFamily(), m_pool, m_commandBuffer, failedStep)) {
        m_commandBuffer = VK_NULL_HANDLE;  // freed with the pool
    }
}

OneTimeSubmit::~OneTimeSubmit() {
    Release();
}

void OneTimeSubmit::SubmitAndWait() {
    if (m_commandBuffer == VK_NULL_HANDLE) {
        return;
    }
    if (CheckVk(vkEndCommandBuffer(m_commandBuffer)) == VK_SUCCESS) {
        VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &m_commandBuffer;
        // No fence is needed because the idle wait below covers the whole queue, including work
        // submitted to it earlier from elsewhere.
        if (CheckVk(vkQueueSubmit(m_queue, 1, &submit, VK_NULL_HANDLE)) == VK_SUCCESS) {
            CheckVk(vkQueueWaitIdle(m_queue));
        }
    }
    Release();
}

bool OneTimeSubmit::Submit(VkFence fence) {
    if (m_commandBuffer == VK_NULL_HANDLE) {
        return false;
    }
    if (CheckVk(vkEndCommandBuffer(m_commandBuffer)) == VK_SUCCESS) {
        VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &m_commandBuffer;
        if (CheckVk(vkQueueSubmit(m_queue, 1, &submit, fence)) == VK_SUCCESS) {
            // With the handle cleared, a second submit call returns early instead of freeing a
            // pool the GPU may still be using.
            m_commandBuffer = VK_NULL_HANDLE;  // submitted: the pool alone stays, until the destructor
            return true;
        }
    }
    Release();
    return false;
}

void OneTimeSubmit::Release() {
    // The rhi:: prefix is needed because a plain Release would name this member function.
    rhi::Release(m_device, m_pool, vkDestroyCommandPool);
    m_commandBuffer = VK_NULL_HANDLE;
}

}  // namespace kavo::rhi::vulkan
