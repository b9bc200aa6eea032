#pragma once

#include <cstdint>
#include <span>

#include <vulkan/vulkan.h>
#include <glm/mat4x4.hpp>

#include "engine/rhi/private/frame/frame_pass_context.h"
#include "engine/rhi/private/frame/frame_pass_setup.h"
#include "engine/rhi/private/temporal/fullscreen_pass_pipeline.h"
#include "engine/rhi/private/temporal/ping_pong_history.h"
#include "engine/rhi/private/temporal/temporal_pass_inputs.h"
#include "engine/rhi/rhi_pipeline.h"

namespace kavo::rhi {

/// Temporal anti-aliasing: each frame the HDR target, drawn with a sub-pixel
/// jitter, is blended with last frame's resolved image reprojected through
/// the two unjittered view-projections and clamped to the new frame's
/// neighbourhood. Owns the render-size history pair with its sets, the
/// resolve's shaders and pipeline, and the camera of the last resolve; made
/// for one render size, remade with it. Whether the history is valid is a
/// renderer setting (commands and resizes invalidate it), so it comes in.
class TemporalAA {
public:
    TemporalAA();
    ~TemporalAA();
    TemporalAA(const TemporalAA&) = delete;
    TemporalAA& operator=(const TemporalAA&) = delete;

    /// The two images at the render size, the set layout, shaders and
    /// pipeline, TAA sets 0 and 1 and the TAA environment sets. False, with a
    /// warning, when the shaders are missing or the pipeline cannot be made
    /// (then before any set is allocated; what was made stays for Destroy):
    /// the renderer then switches r.taa off.
    [[nodiscard]] bool Create(const FramePassSetup& setup, const TemporalPassInputs& inputs, VkExtent2D renderExtent);
    /// Releases everything Create made (its sets go back to their pools).
    void Destroy(VkDevice device, std::span<VkDescriptorSet> environmentSets);
    /// Whether the pipeline exists.
    [[nodiscard]] bool Ready() const { return m_pipeline.Ready(); }

    /// Reprojects the history into image Index(), clamped and blended with
    /// the HDR target (left a colour attachment by the frame, sampled after);
    /// the history is not read when `historyValid` is false. Remembers the
    /// camera for the next resolve. False, recording nothing, without the
    /// pipeline, the HDR image, an image, the set or a command buffer.
    bool Resolve(const FramePassContext& frame, const FrameTarget& hdr, const FrameTarget& depth,
                 const glm::mat4& currentViewProj, bool historyValid, float sharpen);

    /// The history pair; Index() names the image this frame's resolve writes.
    [[nodiscard]] PingPongHistory& Images() { return m_images; }
    [[nodiscard]] const PingPongHistory& Images() const { return m_images; }
    [[nodiscard]] IRHIPipeline* Pipeline() const { return m_pipeline.Get(); }
    /// The unjittered view-projection of the last resolve.
    [[nodiscard]] const glm::mat4& PreviousViewProj() const { return m_previousViewProj; }
    void SetPreviousViewProj(const glm::mat4& viewProj) { m_previousViewProj = viewProj; }
    /// Whether this frame's resolve ran; the composite shows the TAA image
    /// only then. Cleared at the start of each frame's effect passes.
    [[nodiscard]] bool ResolvedThisFrame() const { return m_resolvedThisFrame; }
    void SetResolvedThisFrame(bool resolved) { m_resolvedThisFrame = resolved; }
    /// The next sample of the sub-pixel jitter sequence; kept across resizes
    /// (Create and Destroy leave it), restarted with the temporal history.
    [[nodiscard]] std::uint32_t JitterIndex() const { return m_jitterIndex; }
    void SetJitterIndex(std::uint32_t index) { m_jitterIndex = index; }
    /// After the composite: the image resolved this frame becomes the next
    /// frame's history. A resolve that could not record leaves the pair.
    void FinishFrame();

private:
    PingPongHistory m_images;
    FullscreenPassPipeline m_pipeline;
    glm::mat4 m_previousViewProj{1.0f};
    bool m_resolvedThisFrame = false;
    std::uint32_t m_jitterIndex = 0;
};

}  // namespace kavo::rhi
