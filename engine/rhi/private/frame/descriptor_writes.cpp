/*
 * Wraps Vulkan descriptor updates and frees so that callers need not fill the structures
 * themselves. Each write function describes a single binding and applies it at once with
 * vkUpdateDescriptorSets, which reads the structures during the call, so pointers to locals are
 * enough. The caller must make sure that no pending GPU work still uses the set, unless its
 * binding was made for updates while in use.
 */
#include "engine/rhi/private/frame/descriptor_writes.h"

#include "engine/rhi/private/vulkan/device/vulkan_check.h"

namespace kavo::rhi {

namespace {

// The write of one descriptor of `type` at `binding`; the caller points it at
// what the descriptor holds.
VkWriteDescriptorSet OneDescriptorWrite(VkDescriptorSet set, std::uint32_t binding, VkDescriptorType type) {
    VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    write.dstSet = set;
    write.dstBinding = binding;
    write.descriptorCount = 1;
    write.descriptorType = type;
    return write;
}

}  // namespace

void WriteImageBinding(VkDevice device, VkDescriptorSet set, std::uint32_t binding, VkImageView view, VkSampler sampler,
                       VkImageLayout layout) {
    const VkDescriptorImageInfo image{sampler, view, layout};
    VkWriteDescriptorSet write = OneDescriptorWrite(set, binding, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER);
    write.pImageInfo = &image;
    vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
}

void WriteImageArrayBinding(VkDevice device, VkDescriptorSet set, std::uint32_t binding,
                            const std::vector<VkDescriptorImageInfo>& images) {
    VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    write.dstSet = set;
    write.dstBinding = binding;
    write.dstArrayElement = 0;
    // Vulkan requires a count above zero, so the list must not be empty.
    write.descriptorCount = static_cast<std::uint32_t>(images.size());
    write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    write.pImageInfo = images.data();
    vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
}

void WriteStorageImageBinding(VkDevice device, VkDescriptorSet set, std::uint32_t binding, VkImageView view) {
    // A storage image has no sampler, so that field is null.
    const VkDescriptorImageInfo image{VK_NULL_HANDLE, view, VK_IMAGE_LAYOUT_GENERAL};
    VkWriteDescriptorSet write = OneDescriptorWrite(set, binding, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE);
    write.pImageInfo = &image;
    vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
}

void WriteAccelerationStructureBinding(VkDevice device, VkDescriptorSet set, std::uint32_t binding,
                                       VkAccelerationStructureKHR tlas) {
    VkWriteDescriptorSetAccelerationStructureKHR structure{
        VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET_ACCELERATION_STRUCTURE_KHR};
    // Must equal the descriptor count of the write it is chained to, which is 1.
    structure.accelerationStructureCount = 1;
    structure.pAccelerationStructures = &tlas;
    VkWriteDescriptorSet write = OneDescriptorWrite(set, binding, VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR);
    // Acceleration structures have no pointer field in the write itself; Vulkan takes them from
    // this chained structure.
    write.pNext = &structure;
    vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
}

// The handle is cleared even when nothing was freed or the free failed, so a set is never returned
// twice. Vulkan only allows single sets to be freed from a pool created with the
// free-descriptor-set flag.
void FreeDescriptorSet(VkDevice device, VkDescriptorPool pool, VkDescriptorSet& set) {
    if (set != VK_NULL_HANDLE && pool != VK_NULL_HANDLE) {
        vulkan::CheckVk(vkFreeDescriptorSets(device, pool, 1, &set));
    }
    set = VK_NULL_HANDLE;
}

// Clears only the caller's copy of the pool handle; the pool itself is not destroyed.
void FreeEffectSet(VkDevice device, VkDescriptorPool& pool, VkDescriptorSet& set) {
    FreeDescriptorSet(device, pool, set);
    pool = VK_NULL_HANDLE;
}

}  // namespace kavo::rhi
