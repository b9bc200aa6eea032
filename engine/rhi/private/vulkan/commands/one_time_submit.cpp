#include "engine/rhi/private/vulkan/commands/one_time_submit.h"

#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/resources/vulkan_handle_release.h"

namespace kavo::rhi::vulkan {

OneTimeSubmit::OneTimeSubmit(VulkanDevice& device) : m_device(device.GetDevice()), m_queue(device.GetGraphicsQueue()) {
    VkCommandPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    poolInfo.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    poolInfo.queueFamilyIndex = device.GetGraphicsFamily();
    if (CheckVk(vkCreateCommandPool(m_device, &poolInfo, nullptr, &m_pool)) != VK_SUCCESS) {
        m_pool = VK_NULL_HANDLE;
        return;
    }
    VkCommandBufferAllocateInfo allocInfo{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    allocInfo.commandPool = m_pool;
    allocInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocInfo.commandBufferCount = 1;
    if (CheckVk(vkAllocateCommandBuffers(m_device, &allocInfo, &m_commandBuffer)) != VK_SUCCESS) {
        m_commandBuffer = VK_NULL_HANDLE;
        return;
    }
    VkCommandBufferBeginInfo beginInfo{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    beginInfo.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (CheckVk(vkBeginCommandBuffer(m_commandBuffer, &beginInfo)) != VK_SUCCESS) {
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
        if (CheckVk(vkQueueSubmit(m_queue, 1, &submit, VK_NULL_HANDLE)) == VK_SUCCESS) {
            CheckVk(vkQueueWaitIdle(m_queue));
        }
    }
    Release();
}

void OneTimeSubmit::Release() {
    rhi::Release(m_device, m_pool, vkDestroyCommandPool);
    m_commandBuffer = VK_NULL_HANDLE;
}

}  // namespace kavo::rhi::vulkan
