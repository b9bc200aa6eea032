#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include <vulkan/vulkan.h>

#include "engine/rhi/format.h"
#include "engine/rhi/private/frame/frame_pass_context.h"
#include "engine/rhi/private/frame/frame_pass_setup.h"
#include "engine/rhi/private/vulkan/vulkan_forward.h"
#include "engine/rhi/rhi_pipeline.h"

namespace kavo::rhi {

class PingPongHistory;
struct CompositeInputs;
struct RendererSettings;

/// What one frame's composite reads and where it draws: the images it may
/// show with their environment sets, and the acquired swap-chain image.
struct CompositeFrame {
    VkImage hdrImage = VK_NULL_HANDLE;
    VkDescriptorSet hdrSet = VK_NULL_HANDLE;  // the HDR environment set
    VkImage depthImage = VK_NULL_HANDLE;      // camera depth; null without one
    VkImage normalImage = VK_NULL_HANDLE;     // the normal G-buffer; null without one
    /// The path tracer copied its trace into the HDR target this frame.
    bool pathTraced = false;
    /// The fog pass laid the fog and aerial perspective over the HDR target
    /// this frame (RecordFogLayer): the composite leaves both out.
    bool fogLayered = false;
    /// The TAA and upscale pairs, and whether this frame's pass wrote them.
    const PingPongHistory* taa = nullptr;
    bool taaWritten = false;
    const PingPongHistory* upscale = nullptr;
    bool upscaleWritten = false;
    /// The renderer's environment sets, indexed by a pair's EnvironmentSlot.
    std::span<const VkDescriptorSet> environmentSets;
    std::span<const VkImageView> outputViews;  // the swap chain's image views
    std::uint32_t outputImage = 0;             // the acquired one
    VkExtent2D outputExtent{0, 0};
};

/// The composite: one full-screen triangle that turns the frame's HDR image,
/// TAA result or upscaled image into the displayed picture on the acquired
/// swap-chain image (tone mapping, grading, FXAA and the screen-space
/// effects of the composite block). Owns the pipeline and its two modules;
/// made at start-up once the HDR target exists and again when its shaders
/// are reloaded.
class CompositePass {
public:
    CompositePass();
    ~CompositePass();
    CompositePass(const CompositePass&) = delete;
    CompositePass& operator=(const CompositePass&) = delete;

    /// Makes the HDR-to-swap-chain pipeline over the environment set layout
    /// (releasing the one before), for an sRGB swap chain with the shader
    /// that leaves the encoding to the hardware. Logs "Composite pipeline
    /// created (HDR -> LDR + FXAA)"; false (logged when the device's push
    /// constants are too small for the block) when it cannot be made. The
    /// modules are kept even then.
    bool Create(const FramePassSetup& setup, Format swapchainFormat, VkDescriptorSetLayout environmentSetLayout);
    /// Releases the pipeline, then its fragment and vertex modules.
    void Destroy();
    /// Records the composite into pass.commands: shows the path-traced HDR
    /// image when there is one this frame, else the upscaled or TAA image
    /// when this frame's pass wrote it (ChooseCompositeSource), else the HDR
    /// image; clears the swap-chain image and draws with the block filled
    /// from the settings and inputs. The source (and depth) are sampled for
    /// the draw and handed back as attachments, except the upscale images,
    /// which stay sampled. Nothing without the pipeline or the source's
    /// image and set.
    void Record(const FramePassContext& pass, const CompositeFrame& frame, const RendererSettings& settings,
                const CompositeInputs& inputs) const;

    /// Lays the fog and aerial perspective of the settings over the HDR
    /// target (blended, from the camera depth and the HDR environment set's
    /// tables), before the temporal resolve: each sample is fogged with its
    /// own depth. True when it drew; false (nothing recorded) when neither is
    /// on, or without the fog pipeline, the target, the depth or the set.
    bool RecordFogLayer(const FramePassContext& pass, const FrameTarget& hdr, VkImage depthImage,
                        VkDescriptorSet hdrSet, const RendererSettings& settings,
                        const CompositeInputs& inputs) const;

    /// Null until made.
    [[nodiscard]] IRHIPipeline* Pipeline() const { return m_pipeline.get(); }
    /// Puts `pipeline` in place of the composite pipeline and hands back the
    /// one held before (either may be null): a stand-in to measure against,
    /// or none at all; the modules stay.
    [[nodiscard]] std::unique_ptr<IRHIPipeline> ExchangePipeline(std::unique_ptr<IRHIPipeline> pipeline);
    /// The full-screen vertex module ("fullscreen_uv.vert"), which the
    /// meshlet resolve draws with too; null until made.
    [[nodiscard]] vulkan::VulkanShaderModule* VertexShader() const { return m_vertexShader.get(); }

private:
    std::unique_ptr<IRHIPipeline> m_pipeline;
    std::unique_ptr<vulkan::VulkanShaderModule> m_vertexShader;
    std::unique_ptr<vulkan::VulkanShaderModule> m_fragmentShader;
    std::unique_ptr<IRHIPipeline> m_fogPipeline;
    std::unique_ptr<vulkan::VulkanShaderModule> m_fogFragmentShader;
};

}  // namespace kavo::rhi
