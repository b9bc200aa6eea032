#pragma once

#include <memory>

#include <vulkan/vulkan.h>

#include "engine/rhi/private/frame/frame_pass_setup.h"
#include "engine/rhi/private/vulkan/vulkan_forward.h"
#include "engine/rhi/rhi_pipeline.h"

namespace kavo::rhi {

/// The full-screen sky of the scene pass: one triangle on the far plane,
/// drawn after the opaque geometry, so it fills only the pixels no surface
/// covered. Owns the pipeline and its two modules; made at start-up and
/// again when its shaders are reloaded.
class SkyPass {
public:
    SkyPass();
    ~SkyPass();
    SkyPass(const SkyPass&) = delete;
    SkyPass& operator=(const SkyPass&) = delete;

    /// Makes the sky pipeline (releasing the one before): full-screen
    /// triangle on the far plane, depth test less-or-equal without writes,
    /// HDR and normal colour outputs. It reads the sky-view table through the
    /// atmosphere's sky-draw set (set 0) when both it and its layout exist,
    /// else an analytic sky. Logs "Sky pipeline created successfully"; false
    /// (pipeline left null) when it cannot be made.
    bool Create(const FramePassSetup& setup, VkDescriptorSetLayout skyDrawSetLayout, VkDescriptorSet skyDrawSet);
    /// Releases the pipeline, then its fragment and vertex modules.
    void Destroy();

    /// Null until made.
    [[nodiscard]] IRHIPipeline* Pipeline() const { return m_pipeline.get(); }

private:
    std::unique_ptr<vulkan::VulkanShaderModule> m_vertexShader;
    std::unique_ptr<vulkan::VulkanShaderModule> m_fragmentShader;
    std::unique_ptr<IRHIPipeline> m_pipeline;  // full-screen sky
};

}  // namespace kavo::rhi
