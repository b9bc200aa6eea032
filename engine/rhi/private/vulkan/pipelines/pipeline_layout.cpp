/*
 * Wraps vkCreatePipelineLayout so that a caller gets either a usable handle or null, with failures
 * reported at the caller's own line.
 */
#include "engine/rhi/private/vulkan/pipelines/pipeline_layout.h"

#include <cstdint>

#include "engine/rhi/private/vulkan/device/vulkan_check.h"

namespace kavo::rhi {

VkPipelineLayout CreatePipelineLayout(VkDevice device, std::span<const VkDescriptorSetLayout> setLayouts,
                                      const VkPushConstantRange& push, std::source_location where) {
    VkPipelineLayoutCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    info.setLayoutCount = static_cast<std::uint32_t>(setLayouts.size());
    info.pSetLayouts = setLayouts.data();
    // The count is fixed at 1, so push must have a nonzero size, as Vulkan requires of a range.
    info.pushConstantRangeCount = 1;
    info.pPushConstantRanges = &push;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    if (vulkan::CheckVk(vkCreatePipelineLayout(device, &info, nullptr, &layout), where) != VK_SUCCESS) {
        return VK_NULL_HANDLE;
    }
    return layout;
}

}  // namespace kavo::rhi
