/*
 * Points the first array element of a storage-buffer binding at a buffer, from offset 0 to its
 * end, through an immediate vkUpdateDescriptorSets call that records no commands.
 */
#include "engine/rhi/private/vulkan/resources/storage_buffer_write.h"

namespace kavo::rhi {

void WriteStorageBufferBinding(VkDevice device, VkDescriptorSet set, std::uint32_t binding, VkBuffer buffer) {
    const VkDescriptorBufferInfo info{buffer, 0, VK_WHOLE_SIZE};
    VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    write.dstSet = set;
    write.dstBinding = binding;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    write.pBufferInfo = &info;
    vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
}

}  // namespace kavo::rhi
