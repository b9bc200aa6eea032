#pragma once

#include <array>
#include <cstddef>
#include <memory>

#include <vulkan/vulkan.h>

#include "engine/rhi/private/frame/frame_pass_context.h"
#include "engine/rhi/private/frame/frame_pass_setup.h"
#include "engine/rhi/private/frame/owned_image.h"
#include "engine/rhi/rhi_pipeline.h"

namespace kavo::rhi {

namespace vulkan {
class VulkanShaderModule;
}

/// Bloom: a two-level pyramid below the HDR target. The bright parts of the
/// frame are thresholded into the half-size level, blurred down into the
/// quarter-size one, gathered back up and added onto the HDR target, so every
/// later pass (motion vectors, TAA, upscaler, composite) sees the bloomed
/// image. Owns its levels, sampler, set layout, three sets (sampling the HDR
/// target and each level) and its overwrite and additive pipelines; made for
/// one render size and HDR target, remade with them.
class BloomPyramid {
public:
    BloomPyramid();
    ~BloomPyramid();
    BloomPyramid(const BloomPyramid&) = delete;
    BloomPyramid& operator=(const BloomPyramid&) = delete;

    /// The levels for the HDR target's size, their sampler, set layout, sets
    /// and both pipelines. False, with a warning, when the shaders or a
    /// pipeline are missing (what was made stays for Destroy); the frame then
    /// skips bloom.
    bool Create(const FramePassSetup& setup, const FrameTarget& hdr);
    /// Releases everything Create made (its sets go back to their pools).
    void Destroy(VkDevice device);
    /// Whether both pipelines exist.
    [[nodiscard]] bool Ready() const { return m_pipeline != nullptr && m_additivePipeline != nullptr; }
    /// Adds the thresholded, blurred bright parts of the HDR target back onto
    /// it, which the scene pass left a colour attachment and which stays one.
    /// Nothing unless ready with every level and set.
    void Record(const FramePassContext& frame, const FrameTarget& hdr, float threshold, float intensity) const;

    /// The half- and quarter-size levels and their sizes.
    [[nodiscard]] const std::array<OwnedImage, 2>& Levels() const { return m_levels; }
    [[nodiscard]] const std::array<VkExtent2D, 2>& LevelExtents() const { return m_levelExtents; }
    /// The set sampling the HDR target (0) or a level (1, 2).
    [[nodiscard]] VkDescriptorSet Set(std::size_t source) const { return m_sets[source]; }
    [[nodiscard]] VkSampler Sampler() const { return m_sampler; }
    /// The pipeline that overwrites its destination, and the one that adds onto it.
    [[nodiscard]] IRHIPipeline* Pipeline() const { return m_pipeline.get(); }
    [[nodiscard]] IRHIPipeline* AdditivePipeline() const { return m_additivePipeline.get(); }

private:
    std::array<OwnedImage, 2> m_levels{};  // "BloomMip0", "BloomMip1", RGBA16F
    std::array<VkExtent2D, 2> m_levelExtents{};
    VkSampler m_sampler = VK_NULL_HANDLE;                // linear, clamp U/V, repeat W
    VkDescriptorSetLayout m_setLayout = VK_NULL_HANDLE;  // binding 0: uSource
    std::array<VkDescriptorSet, 3> m_sets{};
    std::array<VkDescriptorPool, 3> m_setPools{};
    std::unique_ptr<vulkan::VulkanShaderModule> m_vertexShader;
    std::unique_ptr<vulkan::VulkanShaderModule> m_fragmentShader;
    std::unique_ptr<IRHIPipeline> m_pipeline;
    std::unique_ptr<IRHIPipeline> m_additivePipeline;
};

}  // namespace kavo::rhi
