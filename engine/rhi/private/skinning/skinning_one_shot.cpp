/*
 * Skins one mesh entry on the calling thread, with nothing shared with a frame. The command pool,
 * command buffer and fence are made for this call and destroyed before it returns, so the caller
 * keeps no state. Control falls through nested success checks to one shared cleanup, which is
 * reached whether or not anything was submitted.
 */
#include "engine/rhi/private/skinning/skinning_one_shot.h"

#include <cstdint>
#include <limits>

#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"

namespace kavo::rhi {

using vulkan::CheckVk;

void SkinEntryAndWait(vulkan::VulkanDevice& device, const vulkan::VulkanComputePipeline& pipeline,
                      const SkinnedMeshEntry& entry, VkBuffer vertexMegabuffer, VkQueue queue, std::uint32_t family) {
    const VkDevice vkDevice = device.GetDevice();
    VkCommandPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    poolInfo.queueFamilyIndex = family;
    VkCommandPool pool = VK_NULL_HANDLE;
    // No pool means there is nothing to release yet, so this is the one early return.
    if (CheckVk(vkCreateCommandPool(vkDevice, &poolInfo, nullptr, &pool)) != VK_SUCCESS) {
        return;
    }
    VkCommandBufferAllocateInfo allocate{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    allocate.commandPool = pool;
    allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocate.commandBufferCount = 1;
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    const VkFenceCreateInfo fenceInfo{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    // The fence is made only after the allocation succeeds; otherwise it stays null and the
    // cleanup skips it.
    if (CheckVk(vkAllocateCommandBuffers(vkDevice, &allocate, &cmd)) == VK_SUCCESS &&
        CheckVk(vkCreateFence(vkDevice, &fenceInfo, nullptr, &fence)) == VK_SUCCESS) {
        VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        CheckVk(vkBeginCommandBuffer(cmd, &begin));
        vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline.GetPipeline());
        // Array order is set order: element 0 binds as set 0 and element 1 as set 1.
        const VkDescriptorSet sets[] = {entry.set0, entry.set1};
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline.GetLayout(), 0, 2, sets, 0, nullptr);
        vkCmdDispatch(cmd, entry.workgroupCount, 1, 1);
        VkBufferMemoryBarrier barrier{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER};
        // The fence wait alone does not make shader writes visible to host reads; this barrier
        // does. Its offset stays zero from the initializer, so VK_WHOLE_SIZE covers the whole
        // buffer.
        barrier.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.buffer = vertexMegabuffer;
        barrier.size = VK_WHOLE_SIZE;
        vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1,
                             &barrier, 0, nullptr);
        if (CheckVk(vkEndCommandBuffer(cmd)) == VK_SUCCESS) {
            VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
            submit.commandBufferCount = 1;
            submit.pCommandBuffers = &cmd;
            if (CheckVk(vkQueueSubmit(queue, 1, &submit, fence)) == VK_SUCCESS) {
                // The wait must come before the cleanup: a fence or command buffer still in use by
                // the queue may not be destroyed.
                CheckVk(vkWaitForFences(vkDevice, 1, &fence, VK_TRUE, std::numeric_limits<std::uint64_t>::max()));
            }
        }
    }
    if (fence != VK_NULL_HANDLE) {
        vkDestroyFence(vkDevice, fence, nullptr);
    }
    vkDestroyCommandPool(vkDevice, pool, nullptr);  // frees the command buffer
}

}  // namespace kavo::rhi
