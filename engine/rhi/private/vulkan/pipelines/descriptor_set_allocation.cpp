/*
 * Allocates a single descriptor set through a callback that chooses the pool, turning every
 * failure into a null handle.
 */
#include "engine/rhi/private/vulkan/pipelines/descriptor_set_allocation.h"

#include "engine/rhi/private/vulkan/device/vulkan_check.h"

namespace kavo::rhi::vulkan {

VkDescriptorSet AllocateOneDescriptorSet(
    const std::function<VkResult(const VkDescriptorSetAllocateInfo&, VkDescriptorSet*)>& allocateSets,
    VkDescriptorSetLayout layout, std::source_location where) {
    if (layout == VK_NULL_HANDLE || !allocateSets) {
        return VK_NULL_HANDLE;
    }
    VkDescriptorSetAllocateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    info.descriptorSetCount = 1;
    info.pSetLayouts = &layout;
    VkDescriptorSet set = VK_NULL_HANDLE;
    // Passing the caller's location on makes the log name the place that asked for the set, not
    // this helper.
    if (CheckVk(allocateSets(info, &set), where) != VK_SUCCESS) {
        return VK_NULL_HANDLE;
    }
    return set;
}

}  // namespace kavo::rhi::vulkan
