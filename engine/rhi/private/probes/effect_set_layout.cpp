/*
 * Allocates descriptor sets for effects and points their image bindings at views, one immediate
 * device update per call.
 */
#include "engine/rhi/private/probes/effect_set_layout.h"

#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/vulkan/pipelines/descriptor_set_allocation.h"

namespace kavo::rhi {

VkDescriptorSet AllocateEffectDescriptorSet(RendererVulkanObjects& vk, VkDescriptorSetLayout layout) {
    return vulkan::AllocateOneDescriptorSet(vk.allocateSets, layout);
}

void WriteEffectImage(VkDevice device, VkDescriptorSet set, std::uint32_t binding, VkImageView view,
                      VkSampler sampler, VkImageLayout layout) {
    if (set == VK_NULL_HANDLE || view == VK_NULL_HANDLE) {
        return;
    }
    const VkDescriptorImageInfo image{sampler, view, layout};
    VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    write.dstSet = set;
    write.dstBinding = binding;
    write.descriptorCount = 1;
    // The type must match what the set's layout declares at this binding, so a sampled image
    // passed without its sampler would be written as the wrong type.
    write.descriptorType =
        sampler == VK_NULL_HANDLE ? VK_DESCRIPTOR_TYPE_STORAGE_IMAGE : VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    write.pImageInfo = &image;
    // Vulkan consumes the write during the call, so both local structs may end here.
    vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
}

}  // namespace kavo::rhi
