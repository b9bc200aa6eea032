// The composite: one full-screen triangle that turns the frame's HDR image,
// TAA result or upscaled image into the displayed picture on the acquired
// swap-chain image.

#include "engine/rhi/private/frame/frame_rules.h"
#include "engine/rhi/private/frame/fullscreen_pass.h"
#include "engine/rhi/private/pathtracer/path_tracer.h"
#include "engine/rhi/private/raytracing/rt_visibility.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/temporal/temporal_aa.h"
#include "engine/rhi/private/temporal/temporal_upscaler.h"
#include "engine/rhi/private/vulkan/commands/render_graph.h"
#include "engine/rhi/private/vulkan/commands/vulkan_command_buffer.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/device/vulkan_swapchain.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {

using vulkan::RGAccess;

// Picks the image to show, makes it readable, draws it onto the acquired swap-chain image and
// hands it back in the state it came in. It must be called outside a rendering scope and after an
// image has been acquired, because it takes the current image index from the swap chain.
void Renderer::CompositeToSwapchain() {
    auto* pipeline = dynamic_cast<vulkan::VulkanPipelineBase*>(compositePipeline.get());
    // Leaving here, or at the source check below, records nothing at all, so the swap-chain image
    // is not even cleared.
    if (pipeline == nullptr || vk->hdr.image == VK_NULL_HANDLE || !frameCommandBuffers[frameIndex]) {
        return;
    }
    VkCommandBuffer cmd = frameCommandBuffers[frameIndex]->GetHandle();

    // TAA image i and upscale image i are shown only once this frame's pass
    // has written them.
    // A frame whose trace was copied into the HDR target shows that.
    const CompositeSource source =
        pathTracer->CopiedThisFrame()
            ? CompositeSource::Hdr
            : ChooseCompositeSource(settings.upscale, upscaler->Ready() && upscaler->RanThisFrame(),
                                    settings.renderScale, settings.taa, taa->Ready() && taa->ResolvedThisFrame());
    // The HDR target is the default; a source with a history replaces the image and the set
    // together, so the barrier and the draw always concern the same image.
    VkImage sourceImage = vk->hdr.image;
    VkDescriptorSet sourceSet = vk->hdrEnvironmentSet;
    const PingPongHistory* shown = source == CompositeSource::Taa       ? &taa->Images()
                                   : source == CompositeSource::Upscale ? &upscaler->Images()
                                                                        : nullptr;
    if (shown != nullptr) {
        // The mask keeps the index to the two images of the pair, so an index of 3 gives 1. The
        // same i must choose both the image and its environment slot.
        const std::uint32_t i = shown->Index() & 1u;
        sourceImage = shown->Image(i).image;
        sourceSet = vk->environmentSets[shown->EnvironmentSlot(i)];
    }
    if (sourceImage == VK_NULL_HANDLE || sourceSet == VK_NULL_HANDLE) {
        return;
    }
    // The upscale images stay sampled outside their own pass, so that path
    // moves nothing before or after the draw.
    const bool sourceIsAttachment = source != CompositeSource::Upscale;

    if (sourceIsAttachment) {
        vulkan::RenderGraph graph;
        std::vector<vulkan::RGResourceAccess> accesses;
        // The image was last written as a colour attachment, so this access makes the draw wait
        // for those writes and moves it to a layout the shader can sample.
        accesses.push_back({graph.ImportImage("composite.color", sourceImage, VK_IMAGE_ASPECT_COLOR_BIT,
                                              VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, RGAccess::ColorAttachmentWrite),
                            RGAccess::FragmentSampled});
        // Depth is listed with the same access before and after, as it is already readable; it
        // therefore needs no counterpart in the graph that follows the draw.
        if (vk->depth.image != VK_NULL_HANDLE) {
            accesses.push_back(
                {graph.ImportImage("composite.depth", vk->depth.image, VK_IMAGE_ASPECT_DEPTH_BIT,
                                   VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, RGAccess::FragmentDepthSampled),
                 RGAccess::FragmentDepthSampled});
        }
        graph.AddPass("composite.toSampled", std::move(accesses), [](VkCommandBuffer) {});
        graph.Execute(cmd);
    }

    const std::uint32_t image = swapchain->GetCurrentImage();
    const VkExtent2D extent = swapchain->GetImageExtent();
    // This opens the rendering scope that vkCmdEndRendering closes below, so barriers have to stay
    // outside the lines between them.
    BeginFullscreenColorPass(cmd, swapchain->GetImageViews()[image], extent, VK_ATTACHMENT_LOAD_OP_CLEAR,
                             {{0.0116f, 0.0116f, 0.0116f, 1.0f}});

    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->GetPipeline());
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->GetLayout(), 0, 1, &sourceSet, 0, nullptr);

    CompositeInputs inputs;
    inputs.effects = CompositeEffectFlags{ssaoEnabled, depthOfFieldEnabled, motionBlurEnabled,
                                          chromaticAberrationEnabled, contactShadowsEnabled};
    // Whether the AO image exists is passed apart from the settings, since a setting can be on
    // while the effect was not made.
    inputs.rtAoCreated = rtVisibility->AO().ready;
    // The draw covers the image in its own, possibly turned, extent; the surface transform goes to
    // the shaders through the push constants instead of through the viewport.
    inputs.preRotation = swapchain->GetTransform();
    inputs.sunDirection = sunDirection;
    inputs.cameraPosition = lastCameraPosition;
    inputs.viewProjection = lastViewProj;
    const CompositePC pc = FillCompositePC(settings, inputs);
    // The block is shared by both stages, and its size must fit the push constant range of the
    // composite pipeline's layout.
    vkCmdPushConstants(cmd, pipeline->GetLayout(), VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                       sizeof(pc), &pc);
    vkCmdDraw(cmd, 3, 1, 0, 0);
    vkCmdEndRendering(cmd);

    // Undoes the first graph under the same condition. Without it the next composite of this image
    // would import it as a colour attachment while it was still in the sampled layout, and the
    // barrier would name the wrong old layout.
    if (sourceIsAttachment) {
        vulkan::RenderGraph graph;
        const std::uint32_t resource =
            graph.ImportImage("composite.color", sourceImage, VK_IMAGE_ASPECT_COLOR_BIT,
                              VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, RGAccess::FragmentSampled);
        graph.AddPass("composite.toAttachment", {{resource, RGAccess::ColorAttachmentWrite}}, [](VkCommandBuffer) {});
        graph.Execute(cmd);
    }
}

}  // namespace kavo::rhi
