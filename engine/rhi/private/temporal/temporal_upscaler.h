#pragma once

#include <span>

#include <glm/vec2.hpp>
#include <vulkan/vulkan.h>

#include "engine/rhi/private/frame/frame_pass_context.h"
#include "engine/rhi/private/frame/frame_pass_setup.h"
#include "engine/rhi/private/temporal/fullscreen_pass_pipeline.h"
#include "engine/rhi/private/temporal/ping_pong_history.h"
#include "engine/rhi/private/temporal/temporal_pass_inputs.h"
#include "engine/rhi/rhi_pipeline.h"

namespace kavo::rhi {

/// The temporal upscaler: below display resolution it reconstructs a
/// display-size image from the render-size HDR target and blends it with
/// last frame's output, reprojected through the motion vectors. Owns the
/// display-size history pair with its sets, its sampler and its pipeline.
/// Outside their own pass both images stay in shader-read-only layout, so
/// the composite reads them without barriers. Whether a history reset is
/// asked for is a renderer setting (commands and resizes ask), so it comes in.
class TemporalUpscaler {
public:
    TemporalUpscaler();
    ~TemporalUpscaler();
    TemporalUpscaler(const TemporalUpscaler&) = delete;
    TemporalUpscaler& operator=(const TemporalUpscaler&) = delete;

    /// The two display-size images, sampler, set layout and pipeline (both
    /// kept when they exist), upscale sets 0 and 1 and the upscale
    /// environment sets; starts again at image 0 and logs the targets. False
    /// when the pipeline cannot be made (logged), before any set is allocated.
    [[nodiscard]] bool Create(const FramePassSetup& setup, const TemporalPassInputs& inputs, VkImageView motionView,
                              VkExtent2D displayExtent);
    /// Releases everything Create made (its sets go back to their pools).
    void Destroy(VkDevice device, std::span<VkDescriptorSet> environmentSets);
    /// Whether the pipeline exists.
    [[nodiscard]] bool Ready() const { return m_pipeline.Ready(); }

    /// Reconstructs image Index() at `displayExtent` from the HDR target and
    /// the reprojected history; with `historyReset` both images start over
    /// and the history is not read. `hdrSampled`: this frame's TAA resolve
    /// already left the HDR target sampled; otherwise this pass moves it from
    /// colour attachment. `jitterNdc`: the jitter the scene was drawn with,
    /// which places each render-size sample in the display image. False,
    /// recording nothing, without the pipeline, an image, the motion target,
    /// the set or a command buffer.
    bool Record(const FramePassContext& frame, const FrameTarget& hdr, VkImage motionImage, VkExtent2D displayExtent,
                bool historyReset, bool hdrSampled, glm::vec2 jitterNdc);

    /// The history pair; Index() names the image this frame's pass writes.
    [[nodiscard]] PingPongHistory& Images() { return m_images; }
    [[nodiscard]] const PingPongHistory& Images() const { return m_images; }
    [[nodiscard]] IRHIPipeline* Pipeline() const { return m_pipeline.Get(); }
    /// Linear, clamp U/V/W.
    [[nodiscard]] VkSampler Sampler() const { return m_sampler; }
    /// Whether this frame's pass ran; the composite shows the upscaled image
    /// only then. Cleared at the start of each frame's effect passes.
    [[nodiscard]] bool RanThisFrame() const { return m_ranThisFrame; }
    void SetRanThisFrame(bool ran) { m_ranThisFrame = ran; }
    /// After the composite: the image written this frame becomes the next
    /// frame's history. A pass that could not record leaves the pair.
    void FinishFrame();

private:
    PingPongHistory m_images;
    VkSampler m_sampler = VK_NULL_HANDLE;
    FullscreenPassPipeline m_pipeline;
    bool m_ranThisFrame = false;
};

}  // namespace kavo::rhi
