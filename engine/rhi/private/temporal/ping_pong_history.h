#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include <vulkan/vulkan.h>

#include "engine/rhi/private/frame/frame_pass_setup.h"
#include "engine/rhi/private/frame/owned_image.h"
#include "engine/rhi/private/temporal/temporal_pass_inputs.h"

namespace kavo::rhi {

/// The two images a temporal pass alternates between: image Index() is
/// written this frame and image 1 - Index() holds last frame's output, which
/// the pass reads as its history. Each image has the pass's own set (which
/// reads the other image) and an environment set through which the composite
/// shows it. TAA and the upscaler keep their histories this same way and
/// differ only in what their own sets read, so both own one of these.
class PingPongHistory {
public:
    /// `environmentSlots`: where the two environment sets sit in the
    /// renderer's array, image 0's first.
    explicit PingPongHistory(std::array<std::size_t, 2> environmentSlots);

    /// Both images, RGBA16F at `extent`: sampled, drawn into, and a transfer
    /// source so that the pass's output can be read back like the HDR one.
    void CreateImages(vulkan::VulkanDevice& device, VkExtent2D extent, const std::array<const char*, 2>& names);
    /// The pass's set layout, three fragment-stage combined image samplers,
    /// unless it exists already; stays null when it cannot be made.
    void CreateSetLayout(VkDevice device);
    /// Allocates the pass's set for image i from the effect pools; false
    /// (the set null) when it cannot.
    [[nodiscard]] bool AllocateSet(const FramePassSetup& setup, std::size_t i);
    /// Allocates image i's environment set and writes what the composite
    /// reads there until the environment writers bind their images: the
    /// image at 0 and 2, depth at 1, the neutral volume at 3. False when the
    /// set cannot be allocated or the image does not exist (nothing written).
    [[nodiscard]] bool AllocateEnvironmentSet(const FramePassSetup& setup, std::size_t i,
                                              const TemporalPassInputs& inputs);
    /// Returns the sets and environment sets to their pools and releases the
    /// set layout and both images; the index stays.
    void Destroy(VkDevice device, std::span<VkDescriptorSet> environmentSets);

    [[nodiscard]] const OwnedImage& Image(std::size_t i) const { return m_images[i]; }
    [[nodiscard]] VkDescriptorSet Set(std::size_t i) const { return m_sets[i]; }
    [[nodiscard]] VkDescriptorSetLayout SetLayout() const { return m_setLayout; }
    /// Where image i's environment set sits in the renderer's array.
    [[nodiscard]] std::size_t EnvironmentSlot(std::size_t i) const { return m_environmentSlots[i]; }

    /// The image written this frame (0 or 1); the other is the history.
    [[nodiscard]] std::uint32_t Index() const { return m_index; }
    void SetIndex(std::uint32_t index) { m_index = index; }
    /// This frame's output becomes the next frame's history.
    void Swap() { m_index = 1u - (m_index & 1u); }

private:
    std::array<OwnedImage, 2> m_images{};
    VkDescriptorSetLayout m_setLayout = VK_NULL_HANDLE;
    std::array<VkDescriptorSet, 2> m_sets{};  // set i writes image i, reads image 1 - i
    std::array<VkDescriptorPool, 2> m_setPools{};
    std::array<VkDescriptorPool, 2> m_environmentPools{};  // where the environment sets came from
    std::array<std::size_t, 2> m_environmentSlots{};
    std::uint32_t m_index = 0;
};

}  // namespace kavo::rhi
