// The one set allocation every ray-traced screen effect makes for its set 0.

#include "engine/rhi/private/raytracing/rt_effect_inputs.h"

#include "engine/rhi/private/vulkan/device/vulkan_check.h"

namespace kavo::rhi {

VkDescriptorSet AllocateRtEffectSet(const RtEffectSetup& setup, VkDescriptorSetLayout layout) {
    if (layout == VK_NULL_HANDLE || !setup.allocateSets) {
        return VK_NULL_HANDLE;
    }
    VkDescriptorSetAllocateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    info.descriptorSetCount = 1;
    info.pSetLayouts = &layout;
    VkDescriptorSet set = VK_NULL_HANDLE;
    if (vulkan::CheckVk(setup.allocateSets(info, &set)) != VK_SUCCESS) {
        return VK_NULL_HANDLE;
    }
    return set;
}

}  // namespace kavo::rhi
