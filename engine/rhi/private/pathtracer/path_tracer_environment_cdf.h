#pragma once

#include <cstdint>
#include <memory>

#include <vulkan/vulkan.h>

#include "engine/rhi/private/frame/frame_pass_setup.h"
#include "engine/rhi/private/frame/owned_image.h"
#include "engine/rhi/private/vulkan/vulkan_forward.h"

namespace kavo::rhi {

/// The 64 x 32 luminance CDF of the sky that the path tracer samples the
/// environment with, rebuilt by one compute invocation each traced frame
/// (the sky changes with the sun). Owns the image (GENERAL from its clear
/// on), the compute pass and its set; made with the path tracer and
/// released with it.
class PTEnvironmentCDF {
public:
    static constexpr std::uint32_t kWidth = 64;
    static constexpr std::uint32_t kHeight = 32;
    static constexpr VkFormat kFormat = VK_FORMAT_R16G16B16A16_SFLOAT;

    PTEnvironmentCDF();
    ~PTEnvironmentCDF();
    PTEnvironmentCDF(const PTEnvironmentCDF&) = delete;
    PTEnvironmentCDF& operator=(const PTEnvironmentCDF&) = delete;

    /// The 64 x 32 environment CDF image, its compute pass and set (0 the
    /// sky-view table through `sampler`, 1 the CDF as storage image); logs
    /// "Path-tracer env-IS ready (...)". False only when the image cannot be
    /// made; a later failure warns and leaves environment sampling off.
    bool Create(const FramePassSetup& setup, VkImageView skyViewLut, VkSampler sampler);
    /// Records the rebuild between the trace stages: the last trace's reads
    /// before the compute pass, its writes before this frame's trace.
    void Record(VkCommandBuffer cmd) const;
    /// Releases the pass and the image; the set returns with its pool.
    void Destroy(VkDevice device);

    /// Whether the pass exists: environment sampling may be on.
    [[nodiscard]] bool Ready() const { return m_ready; }
    [[nodiscard]] const OwnedImage& Image() const { return m_image; }

private:
    OwnedImage m_image;
    std::unique_ptr<vulkan::VulkanShaderModule> m_shader;
    VkDescriptorSetLayout m_setLayout = VK_NULL_HANDLE;
    std::unique_ptr<vulkan::VulkanComputePipeline> m_pipeline;
    VkDescriptorSet m_set = VK_NULL_HANDLE;  // returns with its pool
    bool m_ready = false;
};

}  // namespace kavo::rhi
