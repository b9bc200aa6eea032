#pragma once

#include <cstdint>
#include <vector>

#include <vulkan/vulkan.h>

namespace kavo::rhi {

namespace vulkan {
class VulkanDevice;
struct DeviceCaps;
}  // namespace vulkan

/// One large array of combined image samplers, bound once as set 0 of the
/// bindless pipelines, and the allocator of its slots: a registered texture is
/// addressed in shaders by its slot. Updated after bind and partially bound,
/// so textures may be registered while the set is in use. Needs descriptor
/// indexing; without it the renderer uses per-texture sets. Main thread only.
class BindlessTextureRegistry {
public:
    /// Returned by Register when nothing was registered.
    static constexpr std::uint32_t kInvalidSlot = 0xFFFFFFFF;
    /// Most slots a registry holds.
    static constexpr std::uint32_t kMaxSlots = 4096;

    BindlessTextureRegistry() = default;
    ~BindlessTextureRegistry();
    BindlessTextureRegistry(const BindlessTextureRegistry&) = delete;
    BindlessTextureRegistry& operator=(const BindlessTextureRegistry&) = delete;

    /// True when the device offers every descriptor-indexing feature the array needs.
    [[nodiscard]] static bool DeviceSupports(const vulkan::DeviceCaps& caps);

    /// The stages that read the array: the fragment stage, and closest-hit
    /// only on a device with ray tracing enabled.
    [[nodiscard]] static VkShaderStageFlags BindlessShaderStages(const vulkan::DeviceCaps& caps);
    /// Creates layout, pool and set; false (the registry stays unusable) when the
    /// device lacks descriptor indexing or a step fails.
    [[nodiscard]] bool Initialize(vulkan::VulkanDevice* device);
    /// Writes the texture into the next slot and returns it; kInvalidSlot before
    /// a successful Initialize, for null handles and when every slot is taken.
    /// The view must be in SHADER_READ_ONLY_OPTIMAL whenever a shader samples it.
    [[nodiscard]] std::uint32_t Register(VkImageView view, VkSampler sampler);
    /// Hands a slot back for a later Register. The caller makes sure no
    /// frame in flight still samples it; unknown or repeated slots are ignored.
    void Release(std::uint32_t slot);

    /// Null until initialised.
    [[nodiscard]] VkDescriptorSet GetDescriptorSet() const { return m_set; }
    [[nodiscard]] VkDescriptorSetLayout GetDescriptorSetLayout() const { return m_layout; }
    [[nodiscard]] std::uint32_t GetCapacity() const { return m_capacity; }
    /// Slots handed out so far (slots below this number are taken).
    [[nodiscard]] std::uint32_t GetNextSlot() const { return m_nextSlot; }

private:
    void Destroy();

    vulkan::VulkanDevice* m_device = nullptr;
    VkDescriptorPool m_pool = VK_NULL_HANDLE;
    VkDescriptorSetLayout m_layout = VK_NULL_HANDLE;
    VkDescriptorSet m_set = VK_NULL_HANDLE;
    std::uint32_t m_capacity = 0;
    std::uint32_t m_nextSlot = 0;
    std::vector<std::uint32_t> m_releasedSlots;
};

}  // namespace kavo::rhi
