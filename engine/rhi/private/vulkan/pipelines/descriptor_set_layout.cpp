/*
 * Builds descriptor set layouts, either from explicit bindings or from descriptor types numbered
 * from binding 0. Both shorthand forms fill a temporary list and hand it to the general function,
 * which makes the Vulkan call and returns null on failure. The caller owns the returned layout.
 */
#include "engine/rhi/private/vulkan/pipelines/descriptor_set_layout.h"

#include <cstdint>
#include <vector>

#include "engine/rhi/private/vulkan/device/vulkan_check.h"

namespace kavo::rhi {

VkDescriptorSetLayout CreateDescriptorSetLayout(VkDevice device, std::span<const VkDescriptorSetLayoutBinding> bindings,
                                                std::source_location where) {
    VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    info.bindingCount = static_cast<std::uint32_t>(bindings.size());
    info.pBindings = bindings.data();
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    if (vulkan::CheckVk(vkCreateDescriptorSetLayout(device, &info, nullptr, &layout), where) != VK_SUCCESS) {
        return VK_NULL_HANDLE;
    }
    return layout;
}

// The position in the list is the binding number: {sampled image, sampler, storage buffer} becomes
// bindings 0, 1 and 2, so the order must match the shader.
VkDescriptorSetLayout CreateEffectSetLayout(VkDevice device, std::initializer_list<VkDescriptorType> types,
                                            VkShaderStageFlags stages, std::source_location where) {
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    std::uint32_t binding = 0;
    for (VkDescriptorType type : types) {
        bindings.push_back(VkDescriptorSetLayoutBinding{binding++, type, 1, stages, nullptr});
    }
    return CreateDescriptorSetLayout(device, bindings, where);
}

// A bindingCount of 3 gives bindings 0 to 2 with one descriptor each, not one binding holding an
// array of three.
VkDescriptorSetLayout CreateSameTypeSetLayout(VkDevice device, VkDescriptorType type, std::uint32_t bindingCount,
                                              VkShaderStageFlags stages, std::source_location where) {
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    for (std::uint32_t binding = 0; binding < bindingCount; ++binding) {
        bindings.push_back(VkDescriptorSetLayoutBinding{binding, type, 1, stages, nullptr});
    }
    return CreateDescriptorSetLayout(device, bindings, where);
}

}  // namespace kavo::rhi
