#pragma once

#include <memory>

#include <vulkan/vulkan.h>
#include <glm/mat4x4.hpp>

#include "engine/rhi/private/frame/frame_pass_context.h"
#include "engine/rhi/private/frame/frame_pass_setup.h"
#include "engine/rhi/private/frame/owned_image.h"
#include "engine/rhi/rhi_pipeline.h"

namespace kavo::rhi {

namespace vulkan {
class VulkanShaderModule;
}

/// The renderer's objects the motion-vector set is made from.
struct MotionVectorSetInputs {
    /// The frame-target pool the set comes from and goes back to (not the
    /// effect pools: the set follows the render size, like the HDR one).
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkSampler hdrSampler = VK_NULL_HANDLE;
    /// Nearest; only when D32 cannot be filtered linearly, and then depth is
    /// read through it.
    VkSampler depthSampler = VK_NULL_HANDLE;
};

/// The motion-vector pass: per pixel, how far the surface moved on screen
/// since the previous frame, from depth and the two unjittered
/// view-projections. The temporal upscaler reads the target. Owns the
/// render-size RG16F target, its sampler, set layout and set, the pipeline
/// (which shader hot reload rebuilds) and the last frame's view-projection.
class MotionVectorPass {
public:
    MotionVectorPass();
    ~MotionVectorPass();
    MotionVectorPass(const MotionVectorPass&) = delete;
    MotionVectorPass& operator=(const MotionVectorPass&) = delete;

    /// The target at the depth target's size, its sampler, set layout (kept
    /// when it exists) and set reading depth, and the pipeline unless it
    /// exists; logs the target. False (logged) only without the pipeline.
    bool Create(const FramePassSetup& setup, const FrameTarget& depth, const MotionVectorSetInputs& inputs);
    /// Releases everything Create made; the set goes back to `pool`.
    void Destroy(VkDevice device, VkDescriptorPool pool);
    /// The pipeline from fullscreen_uv.vert and motion_vectors.frag over the
    /// set layout, from the renderer's current code. Replaces the pipeline in
    /// use only once the new one exists, so a failed build (false) leaves
    /// the old one working.
    [[nodiscard]] bool BuildPipeline(const FramePassSetup& setup);

    /// Writes the screen motion between PreviousViewProj() and
    /// `currentViewProj` into the target at the depth target's size, leaving
    /// it sampled. Nothing without the pipeline, the target, depth, the set
    /// or a command buffer.
    void Record(const FramePassContext& frame, const FrameTarget& depth, const glm::mat4& currentViewProj) const;

    [[nodiscard]] const OwnedImage& Target() const { return m_target; }
    [[nodiscard]] VkDescriptorSet Set() const { return m_set; }
    [[nodiscard]] IRHIPipeline* Pipeline() const { return m_pipeline.get(); }
    /// The unjittered view-projection of the last frame.
    [[nodiscard]] const glm::mat4& PreviousViewProj() const { return m_previousViewProj; }
    void SetPreviousViewProj(const glm::mat4& viewProj) { m_previousViewProj = viewProj; }

private:
    OwnedImage m_target;  // "MotionVectorTarget", RG16F, render size
    VkSampler m_sampler = VK_NULL_HANDLE;
    VkDescriptorSetLayout m_setLayout = VK_NULL_HANDLE;  // binding 0: depth
    VkDescriptorSet m_set = VK_NULL_HANDLE;
    std::unique_ptr<vulkan::VulkanShaderModule> m_vertexShader;
    std::unique_ptr<vulkan::VulkanShaderModule> m_fragmentShader;
    std::unique_ptr<IRHIPipeline> m_pipeline;
    glm::mat4 m_previousViewProj{1.0f};
};

}  // namespace kavo::rhi
