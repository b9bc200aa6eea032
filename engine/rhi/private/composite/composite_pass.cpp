/*
 * Turns the frame's HDR, temporal or upscaled colour into the swap-chain picture with one
 * full-screen draw, and can blend fog into the HDR target before that. Create builds a pipeline
 * for each of the two draws, and a draw whose pipeline is absent records nothing. RecordFogLayer
 * has to run ahead of Record in a frame: its result travels back in as CompositeFrame::fogLayered,
 * which decides whether the composite still applies fog itself. Both fill the same push-constant
 * block from the settings, and both put their image transitions in small render graphs executed
 * before rendering begins.
 */
#include "engine/rhi/private/composite/composite_pass.h"

#include <vector>

#include "engine/core/log.h"
#include "engine/rhi/private/frame/frame_rules.h"
#include "engine/rhi/private/frame/fullscreen_pass.h"
#include "engine/rhi/private/temporal/ping_pong_history.h"
#include "engine/rhi/private/vulkan/commands/render_graph.h"
#include "engine/rhi/private/vulkan/commands/sampled_image_access.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_shader_module.h"
#include "engine/rhi/shader_stage.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;
using vulkan::kLogCategory;
using vulkan::RGAccess;

// Only these two formats select the shader without its own encoding step; every other swap-chain
// format gets the one that encodes in the shader.
bool IsSrgbFormat(Format format) {
    return format == Format::RGBA8Srgb || format == Format::BGRA8Srgb;
}

/// Blend factors in the pipeline description's (Vulkan's) numbering.
constexpr std::uint32_t kFogBlendZero = 0;
constexpr std::uint32_t kFogBlendOne = 1;
constexpr std::uint32_t kFogBlendSrcAlpha = 6;

}  // namespace

CompositePass::CompositePass() = default;
CompositePass::~CompositePass() = default;

// The result speaks for the composite pipeline alone. A missing fog pipeline still returns true:
// RecordFogLayer then returns false and the composite keeps applying fog in its own draw.
bool CompositePass::Create(const FramePassSetup& setup, Format swapchainFormat,
                           VkDescriptorSetLayout environmentSetLayout) {
    // Releasing first means a failed rebuild leaves null pipelines, which the record methods skip,
    // rather than old ones made for another format or layout.
    Destroy();
    const VkPhysicalDeviceLimits limits = [&setup] {
        VkPhysicalDeviceProperties properties{};
        vkGetPhysicalDeviceProperties(setup.device.GetPhysicalDevice(), &properties);
        return properties.limits;
    }();
    m_vertexShader = vulkan::MakeShaderModule(setup.device, ShaderStage::Vertex, setup.shaderCode("fullscreen_uv.vert"));
    // With an sRGB swap chain the hardware encodes on store; the shader's
    // own 1/2.2 step would encode a second time and wash the picture out.
    const bool srgbOutput = IsSrgbFormat(swapchainFormat);
    m_fragmentShader = vulkan::MakeShaderModule(setup.device, ShaderStage::Fragment,
                                                setup.shaderCode(srgbOutput ? "composite_srgb.frag" : "composite.frag"));
    // Both pipelines push the whole CompositePC, so a device limit below its size rules out the
    // fog pipeline as well. The two modules made above stay, and VertexShader() can still hand one
    // out.
    if (limits.maxPushConstantsSize < sizeof(CompositePC)) {
        Log(LogLevel::Warning, kLogCategory,
            "Composite pipeline skipped: the device allows {} bytes of push constants, it needs {}",
            limits.maxPushConstantsSize, sizeof(CompositePC));
    } else if (m_vertexShader && m_fragmentShader) {
        m_pipeline = setup.device.CreateGraphicsPipeline(FullscreenPipelineDesc(
            m_vertexShader.get(), m_fragmentShader.get(), swapchainFormat, environmentSetLayout));
        if (m_pipeline) {
            Log(LogLevel::Info, kLogCategory, "Composite pipeline created (HDR -> LDR + FXAA)");
        }
        // The fog pass keeps the target's colour in the share the shader
        // writes to alpha and adds the fog's light: target * a + rgb; the
        // target's own alpha stays.
        m_fogFragmentShader =
            vulkan::MakeShaderModule(setup.device, ShaderStage::Fragment, setup.shaderCode("fog_layer.frag"));
        if (m_fogFragmentShader) {
            // The colour format here has to match the HDR target that RecordFogLayer later draws
            // into, not the swap chain's format.
            GraphicsPipelineDesc desc = FullscreenPipelineDesc(m_vertexShader.get(), m_fogFragmentShader.get(),
                                                               Format::RGBA16Float, environmentSetLayout);
            desc.blendEnable = true;
            // Worked example: a target colour of 2.0 under a shader output of rgb 0.1 and alpha
            // 0.75 becomes 0.1 * 1 + 2.0 * 0.75 = 1.6. Alpha 1 with black rgb leaves the pixel as
            // it was. The alpha factors give source * 0 + target * 1.
            desc.srcColorBlend = kFogBlendOne;
            desc.dstColorBlend = kFogBlendSrcAlpha;
            desc.srcAlphaBlend = kFogBlendZero;
            desc.dstAlphaBlend = kFogBlendOne;
            m_fogPipeline = setup.device.CreateGraphicsPipeline(desc);
        }
    }
    return m_pipeline != nullptr;
}

// Pipelines go before the modules they were built from, and each pointer is left null, so calling
// this twice or before Create does nothing.
void CompositePass::Destroy() {
    m_fogPipeline.reset();
    m_fogFragmentShader.reset();
    m_pipeline.reset();
    m_fragmentShader.reset();
    m_vertexShader.reset();
}

// After the swap the parameter holds the previous pipeline, so ownership passes to the caller.
// Passing null makes Record return early until another pipeline is put in.
std::unique_ptr<IRHIPipeline> CompositePass::ExchangePipeline(std::unique_ptr<IRHIPipeline> pipeline) {
    m_pipeline.swap(pipeline);
    return pipeline;
}

void CompositePass::Record(const FramePassContext& pass, const CompositeFrame& frame, const RendererSettings& settings,
                           const CompositeInputs& inputs) const {
    // The cast gives null both for an absent pipeline and for one of another type that
    // ExchangePipeline put in, so either case records nothing.
    auto* pipeline = dynamic_cast<vulkan::VulkanPipelineBase*>(m_pipeline.get());
    if (pipeline == nullptr) {
        return;
    }
    VkCommandBuffer cmd = pass.commands;

    // TAA image i and upscale image i are shown only once this frame's pass
    // has written them.
    // A frame whose trace was copied into the HDR target shows that.
    const CompositeSource source =
        frame.pathTraced ? CompositeSource::Hdr
                         : ChooseCompositeSource(settings.upscale, frame.upscaleWritten, settings.renderScale,
                                                 settings.taa, frame.taaWritten);
    // The HDR image is the default; it stays the source whenever neither history pair is chosen
    // below.
    VkImage sourceImage = frame.hdrImage;
    VkDescriptorSet sourceSet = frame.hdrSet;
    const PingPongHistory* shown = source == CompositeSource::Taa       ? frame.taa
                                   : source == CompositeSource::Upscale ? frame.upscale
                                                                        : nullptr;
    if (shown != nullptr) {
        // The mask keeps the index at 0 or 1, for example 3 & 1 = 1. Image and environment set
        // must come from the same index, or the draw would sample a different image from the one
        // transitioned.
        const std::uint32_t i = shown->Index() & 1u;
        sourceImage = shown->Image(i).image;
        sourceSet = frame.environmentSets[shown->EnvironmentSlot(i)];
    }
    if (sourceImage == VK_NULL_HANDLE || sourceSet == VK_NULL_HANDLE) {
        return;
    }
    // The upscale images stay sampled outside their own pass, so that path
    // moves nothing before or after the draw.
    const bool sourceIsAttachment = source != CompositeSource::Upscale;

    // The reflections read the normal G-buffer, which the scene left as an
    // attachment; it goes back to that after the draw, as the colour does.
    const bool readsNormals = frame.normalImage != VK_NULL_HANDLE;
    // With an upscaled source and a normal image present, the normals alone are transitioned.
    if (sourceIsAttachment || readsNormals) {
        vulkan::RenderGraph graph;
        std::vector<vulkan::RGResourceAccess> accesses;
        if (sourceIsAttachment) {
            accesses.push_back(vulkan::SampleDrawnColor(graph, "composite.color", sourceImage));
            if (frame.depthImage != VK_NULL_HANDLE) {
                accesses.push_back(vulkan::SampleReadOnlyDepth(graph, "composite.depth", frame.depthImage));
            }
        }
        if (readsNormals) {
            accesses.push_back(vulkan::SampleDrawnColor(graph, "composite.normal", frame.normalImage));
        }
        // The pass body is empty because the graph is wanted only for its barriers. They are
        // recorded here, ahead of the draw, since layout transitions do not belong inside a
        // rendering scope.
        graph.AddPass("composite.toSampled", std::move(accesses), [](VkCommandBuffer) {});
        graph.Execute(cmd);
    }

    // outputImage indexes the view span unchecked, so it must be below the span's size.
    BeginFullscreenColorPass(cmd, frame.outputViews[frame.outputImage], frame.outputExtent,
                             VK_ATTACHMENT_LOAD_OP_CLEAR, {{0.0116f, 0.0116f, 0.0116f, 1.0f}});

    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->GetPipeline());
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->GetLayout(), 0, 1, &sourceSet, 0, nullptr);

    CompositePC pc = FillCompositePC(settings, inputs);
    // A path-traced frame replaced the fogged HDR image with its trace.
    if (frame.fogLayered && !frame.pathTraced) {
        // Fog already blended into the HDR target is carried into whichever image is shown, so
        // leaving these on would apply it twice.
        pc.fogEnabled = 0.0f;
        pc.aerialEnabled = 0.0f;
    }
    vkCmdPushConstants(cmd, pipeline->GetLayout(), VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                       sizeof(pc), &pc);
    vkCmdDraw(cmd, 3, 1, 0, 0);
    vkCmdEndRendering(cmd);

    if (sourceIsAttachment || readsNormals) {
        vulkan::RenderGraph graph;
        std::vector<vulkan::RGResourceAccess> accesses;
        const auto backToAttachment = [&graph, &accesses](const char* name, VkImage image) {
            // A new graph knows nothing of the first one, so the import states the layout and
            // access that the earlier transition left. Depth is not among the images moved here.
            const std::uint32_t resource = graph.ImportImage(name, image, VK_IMAGE_ASPECT_COLOR_BIT,
                                                             VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                                                             RGAccess::FragmentSampled);
            accesses.push_back({resource, RGAccess::ColorAttachmentWrite});
        };
        if (sourceIsAttachment) {
            backToAttachment("composite.color", sourceImage);
        }
        if (readsNormals) {
            backToAttachment("composite.normal", frame.normalImage);
        }
        graph.AddPass("composite.toAttachment", std::move(accesses), [](VkCommandBuffer) {});
        graph.Execute(cmd);
    }
}

// Each early return comes before any command is recorded, so on false the HDR target is untouched
// and the composite can still add the fog.
bool CompositePass::RecordFogLayer(const FramePassContext& pass, const FrameTarget& hdr, VkImage depthImage,
                                   VkDescriptorSet hdrSet, const RendererSettings& settings,
                                   const CompositeInputs& inputs) const {
    auto* pipeline = dynamic_cast<vulkan::VulkanPipelineBase*>(m_fogPipeline.get());
    if (pipeline == nullptr || pass.commands == VK_NULL_HANDLE || hdr.image == VK_NULL_HANDLE ||
        hdr.view == VK_NULL_HANDLE || depthImage == VK_NULL_HANDLE || hdrSet == VK_NULL_HANDLE) {
        return false;
    }
    const CompositePC pc = FillCompositePC(settings, inputs);
    // The flags are floats used as switches, with 0.5 as the dividing line. One of them being on
    // is enough to draw.
    if (pc.fogEnabled < 0.5f && pc.aerialEnabled < 0.5f) {
        return false;
    }
    const VkCommandBuffer cmd = pass.commands;
    {
        // The blend reads what the scene (and the particles) drew.
        vulkan::RenderGraph graph;
        // The layout is the same before and after, but the access is declared again so that
        // earlier colour writes are ordered before the blend reads them. The image therefore
        // remains an attachment for the passes that follow.
        const std::uint32_t colour =
            graph.ImportImage("fog.color", hdr.image, VK_IMAGE_ASPECT_COLOR_BIT,
                              VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, RGAccess::ColorAttachmentWrite);
        graph.AddPass("fog.layer",
                      {{colour, RGAccess::ColorAttachmentWrite},
                       vulkan::SampleReadOnlyDepth(graph, "fog.depth", depthImage)},
                      [](VkCommandBuffer) {});
        graph.Execute(cmd);
    }
    // Loading keeps the scene's colour, which the blend multiplies by the shader's alpha; a clear
    // would leave only the fog's own light.
    BeginFullscreenColorPass(cmd, hdr.view, hdr.extent, VK_ATTACHMENT_LOAD_OP_LOAD);
    DrawFullscreenTriangle(cmd, *pipeline, hdrSet, &pc, sizeof(pc));
    return true;
}

}  // namespace kavo::rhi
