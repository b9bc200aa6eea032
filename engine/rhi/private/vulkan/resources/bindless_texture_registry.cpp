/*
 * Builds one update-after-bind descriptor set of combined image samplers and hands out its array
 * elements as slots. Initialize creates the layout and the pool before the set, because the set is
 * allocated from both, and a failed Vulkan call goes through Destroy back to the empty state.
 * Register prefers a released slot and otherwise advances m_nextSlot. Release only records the
 * slot number, so the old descriptor stays in the array until Register overwrites it. A non-null
 * m_set is what marks the registry as usable.
 */
#include "engine/rhi/private/vulkan/resources/bindless_texture_registry.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;
using vulkan::kLogCategory;

}  // namespace

BindlessTextureRegistry::~BindlessTextureRegistry() {
    Destroy();
}

// Tests each handle on its own, so it also cleans up after an Initialize that stopped halfway. A
// null m_device means there is nothing to destroy, which makes a second call return at once.
void BindlessTextureRegistry::Destroy() {
    if (m_device == nullptr) {
        return;
    }
    const VkDevice device = m_device->GetDevice();
    if (m_pool != VK_NULL_HANDLE) {
        vkDestroyDescriptorPool(device, m_pool, nullptr);  // frees the set with it
    }
    if (m_layout != VK_NULL_HANDLE) {
        vkDestroyDescriptorSetLayout(device, m_layout, nullptr);
    }
    m_pool = VK_NULL_HANDLE;
    m_layout = VK_NULL_HANDLE;
    m_set = VK_NULL_HANDLE;
    m_capacity = 0;
    m_nextSlot = 0;
    m_releasedSlots.clear();
    m_device = nullptr;
}

bool BindlessTextureRegistry::DeviceSupports(const vulkan::DeviceCaps& caps) {
    return caps.bindless && caps.runtimeDescriptorArray && caps.descriptorBindingPartiallyBound &&
           caps.descriptorBindingSampledImageUpdateAfterBind;
}

VkShaderStageFlags BindlessTextureRegistry::BindlessShaderStages(const vulkan::DeviceCaps& caps) {
    // The closest-hit stage exists only where ray tracing was enabled; naming
    // it on another device is invalid usage.
    return VK_SHADER_STAGE_FRAGMENT_BIT | (caps.rayTracing ? VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR : 0);
}

bool BindlessTextureRegistry::Initialize(vulkan::VulkanDevice* device) {
    if (device == nullptr) {
        return false;
    }
    const vulkan::DeviceCaps& caps = device->GetCaps();
    if (!DeviceSupports(caps)) {
        Log(LogLevel::Info, kLogCategory, "Bindless registry disabled — device lacks descriptor indexing features");
        return false;
    }
    Destroy();  // a second Initialize starts over rather than leaking the first set
    m_device = device;
    // The smaller of the two limits wins: a device offering 1000000 slots gets 4096, one offering
    // 1000 gets 1000.
    m_capacity = std::min(caps.bindlessSlots, kMaxSlots);
    if (m_capacity == 0) {
        Log(LogLevel::Warning, kLogCategory, "Bindless registry: GPU reports 0 sampled-image slots");
        return false;
    }
    const VkDevice vk = device->GetDevice();

    VkDescriptorSetLayoutBinding binding{};
    binding.binding = 0;
    binding.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    binding.descriptorCount = m_capacity;
    binding.stageFlags = BindlessShaderStages(caps);
    // Partially bound lets slots that were never written stay without a valid descriptor, as long
    // as no shader accesses them.
    const VkDescriptorBindingFlags bindingFlags =
        VK_DESCRIPTOR_BINDING_UPDATE_AFTER_BIND_BIT | VK_DESCRIPTOR_BINDING_PARTIALLY_BOUND_BIT;
    VkDescriptorSetLayoutBindingFlagsCreateInfo flagsInfo{
        VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_BINDING_FLAGS_CREATE_INFO};
    flagsInfo.bindingCount = 1;
    flagsInfo.pBindingFlags = &bindingFlags;
    VkDescriptorSetLayoutCreateInfo layoutInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    layoutInfo.pNext = &flagsInfo;
    // Vulkan requires this layout flag once a binding is update-after-bind, and sets of such a
    // layout must come from a pool created with the matching pool flag below.
    layoutInfo.flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_UPDATE_AFTER_BIND_POOL_BIT;
    layoutInfo.bindingCount = 1;
    layoutInfo.pBindings = &binding;
    if (vkCreateDescriptorSetLayout(vk, &layoutInfo, nullptr, &m_layout) != VK_SUCCESS) {
        // Output handles are undefined after a failed create call, so the member is reset before
        // Destroy tests it.
        m_layout = VK_NULL_HANDLE;
        Log(LogLevel::Error, kLogCategory, "BindlessTextureRegistry: vkCreateDescriptorSetLayout failed");
        Destroy();
        return false;
    }

    VkDescriptorPoolSize poolSize{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, m_capacity};
    VkDescriptorPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    poolInfo.flags = VK_DESCRIPTOR_POOL_CREATE_UPDATE_AFTER_BIND_BIT;
    poolInfo.maxSets = 1;
    poolInfo.poolSizeCount = 1;
    poolInfo.pPoolSizes = &poolSize;
    if (vkCreateDescriptorPool(vk, &poolInfo, nullptr, &m_pool) != VK_SUCCESS) {
        m_pool = VK_NULL_HANDLE;
        Log(LogLevel::Error, kLogCategory, "BindlessTextureRegistry: vkCreateDescriptorPool failed");
        Destroy();
        return false;
    }

    VkDescriptorSetVariableDescriptorCountAllocateInfo variableInfo{
        VK_STRUCTURE_TYPE_DESCRIPTOR_SET_VARIABLE_DESCRIPTOR_COUNT_ALLOCATE_INFO};
    variableInfo.descriptorSetCount = 1;
    variableInfo.pDescriptorCounts = &m_capacity;
    VkDescriptorSetAllocateInfo allocateInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    allocateInfo.pNext = &variableInfo;
    allocateInfo.descriptorPool = m_pool;
    allocateInfo.descriptorSetCount = 1;
    allocateInfo.pSetLayouts = &m_layout;
    if (vkAllocateDescriptorSets(vk, &allocateInfo, &m_set) != VK_SUCCESS) {
        m_set = VK_NULL_HANDLE;
        Log(LogLevel::Error, kLogCategory, "BindlessTextureRegistry: vkAllocateDescriptorSets failed");
        Destroy();
        return false;
    }

    m_nextSlot = 0;
    m_releasedSlots.clear();
    Log(LogLevel::Info, kLogCategory, "Bindless texture registry online ({} slots)", m_capacity);
    return true;
}

std::uint32_t BindlessTextureRegistry::Register(VkImageView view, VkSampler sampler) {
    if (m_set == VK_NULL_HANDLE || view == VK_NULL_HANDLE || sampler == VK_NULL_HANDLE) {
        return kInvalidSlot;
    }
    std::uint32_t slot = 0;
    // The most recently released slot goes first, which keeps m_nextSlot from growing. With slots
    // 0, 1 and 2 handed out and 1 released, the next call returns 1 and the one after that returns
    // 3.
    if (!m_releasedSlots.empty()) {
        slot = m_releasedSlots.back();
        m_releasedSlots.pop_back();
    } else if (m_nextSlot >= m_capacity) {
        Log(LogLevel::Warning, kLogCategory, "BindlessTextureRegistry: out of slots ({} / {})", m_nextSlot, m_capacity);
        return kInvalidSlot;
    } else {
        slot = m_nextSlot++;
    }
    if (slot >= m_capacity) {
        return slot;
    }
    VkDescriptorImageInfo image{sampler, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    write.dstSet = m_set;
    write.dstBinding = 0;
    write.dstArrayElement = slot;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    write.pImageInfo = &image;
    // The write takes effect at once on the host, with no command buffer involved.
    vkUpdateDescriptorSets(m_device->GetDevice(), 1, &write, 0, nullptr);
    return slot;
}

void BindlessTextureRegistry::Release(std::uint32_t slot) {
    // The first test drops slots that were never handed out, kInvalidSlot among them. The search
    // drops repeats: a slot listed twice would later be given to two textures, the second
    // overwriting the first. It is linear in the number of released slots.
    if (slot >= m_nextSlot || std::find(m_releasedSlots.begin(), m_releasedSlots.end(), slot) != m_releasedSlots.end()) {
        return;
    }
    m_releasedSlots.push_back(slot);
}

}  // namespace kavo::rhi
