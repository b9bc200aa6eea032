#pragma once

#include <cstdint>
#include <initializer_list>

#include <vulkan/vulkan.h>

namespace kavo::test {

/// A pool sized for exactly one set of a layout, and that set: what a test's
/// single dispatch binds. Destroying the pool frees the set.
struct SingleDescriptorSet {
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkDescriptorSet set = VK_NULL_HANDLE;
};

inline SingleDescriptorSet AllocateSingleSet(VkDevice device, VkDescriptorSetLayout layout,
                                             std::initializer_list<VkDescriptorPoolSize> sizes) {
    VkDescriptorPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    poolInfo.maxSets = 1;
    poolInfo.poolSizeCount = static_cast<std::uint32_t>(sizes.size());
    poolInfo.pPoolSizes = sizes.begin();
    SingleDescriptorSet result;
    vkCreateDescriptorPool(device, &poolInfo, nullptr, &result.pool);
    VkDescriptorSetAllocateInfo allocInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    allocInfo.descriptorPool = result.pool;
    allocInfo.descriptorSetCount = 1;
    allocInfo.pSetLayouts = &layout;
    vkAllocateDescriptorSets(device, &allocInfo, &result.set);
    return result;
}

/// Points binding 0 of `set` at the whole of `buffer`, a storage buffer.
inline void WriteStorageBuffer(VkDevice device, VkDescriptorSet set, VkBuffer buffer) {
    VkDescriptorBufferInfo bufferInfo{buffer, 0, VK_WHOLE_SIZE};
    VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    write.dstSet = set;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    write.pBufferInfo = &bufferInfo;
    vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
}

}  // namespace kavo::test
