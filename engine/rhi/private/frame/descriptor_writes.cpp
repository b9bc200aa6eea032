#include "engine/rhi/private/frame/descriptor_writes.h"

#include "engine/rhi/private/vulkan/vulkan_check.h"

namespace kavo::rhi {

void WriteImageBinding(VkDevice device, VkDescriptorSet set, std::uint32_t binding, VkImageView view, VkSampler sampler,
                       VkImageLayout layout) {
    const VkDescriptorImageInfo image{sampler, view, layout};
    VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    write.dstSet = set;
    write.dstBinding = binding;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    write.pImageInfo = &image;
    vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
}

void FreeDescriptorSet(VkDevice device, VkDescriptorPool pool, VkDescriptorSet& set) {
    if (set != VK_NULL_HANDLE && pool != VK_NULL_HANDLE) {
        vulkan::CheckVk(vkFreeDescriptorSets(device, pool, 1, &set));
    }
    set = VK_NULL_HANDLE;
}

void FreeEffectSet(VkDevice device, VkDescriptorPool& pool, VkDescriptorSet& set) {
    FreeDescriptorSet(device, pool, set);
    pool = VK_NULL_HANDLE;
}

}  // namespace kavo::rhi
