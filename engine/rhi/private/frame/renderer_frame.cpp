// The frame as the engine drives it: BeginFrame opens a dynamic-rendering
// scope on cleared targets, EndFrame runs the effect passes, the composite
// and the UI, then submits and presents; Resize rebuilds the size-dependent
// targets between or inside frames.

#include "engine/core/log.h"
#include "engine/rhi/private/composite/composite_pass.h"
#include "engine/rhi/private/ddgi/ddgi_volume.h"
#include "engine/rhi/private/fluid/fluid_surface.h"
#include "engine/rhi/private/frame/frame_rules.h"
#include "engine/rhi/private/frame/fullscreen_pass.h"
#include "engine/rhi/private/frame/gpu_profiler.h"
#include "engine/rhi/private/frame/renderer_pass_contexts.h"
#include "engine/rhi/private/frame/scoped_gpu_zone.h"
#include "engine/rhi/private/frame/swapchain_capture.h"
#include "engine/rhi/private/meshlets/meshlet_renderer.h"
#include "engine/rhi/private/particles/vfx_sprite_batch.h"
#include "engine/rhi/private/pathtracer/path_tracer.h"
#include "engine/rhi/private/pathtracer/renderer_path_tracer_inputs.h"
#include "engine/rhi/private/raytracing/renderer_rt_inputs.h"
#include "engine/rhi/private/raytracing/rt_scene.h"
#include "engine/rhi/private/raytracing/rt_visibility.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/screen_probes/screen_probes.h"
#include "engine/rhi/private/shadows/shadow_maps.h"
#include "engine/rhi/private/skinning/gpu_skinning.h"
#include "engine/rhi/private/temporal/motion_vector_pass.h"
#include "engine/rhi/private/temporal/renderer_temporal_inputs.h"
#include "engine/rhi/private/temporal/temporal_aa.h"
#include "engine/rhi/private/temporal/temporal_upscaler.h"
#include "engine/rhi/private/virtual_texture/runtime_virtual_texture.h"
#include "engine/rhi/private/vulkan/commands/render_graph.h"
#include "engine/rhi/private/vulkan/commands/vulkan_command_buffer.h"
#include "engine/rhi/private/vulkan/commands/vulkan_fence.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/device/vulkan_swapchain.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;
using vulkan::CheckVk;
using vulkan::kLogCategory;
using vulkan::RGAccess;

}  // namespace

void Renderer::Resize(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0 || !device) {
        return;  // minimised
    }
    device->WaitIdle();
    displayWidth = width;
    displayHeight = height;
    const FrameExtent render = ComputeRenderExtent(displayWidth, displayHeight, settings.renderScale);
    renderWidth = render.width;
    renderHeight = render.height;
    if (swapchain) {
        (void)swapchain->Resize(width, height);
    }
    SyncDisplaySizeToSwapchain();

    DestroyDepthTarget();
    (void)CreateDepthTarget();
    WriteGPUParticleDepthBinding();
    // Both follow the render size; the probe counter starts over, so the
    // first frame takes the new samples unblended.
    DestroyAuroraProbeUpsample();
    DestroyAuroraScreenProbes();
    if (!CreateAuroraScreenProbes()) {
        Log(LogLevel::Warning, kLogCategory, "Failed to create Aurora screen probes — R7.4c viz will be inert");
    }
    if (!CreateAuroraProbeUpsample()) {
        Log(LogLevel::Warning, kLogCategory, "Failed to create Aurora probe upsample — R7.4c-2 viz will be inert");
    }

    DestroyBloomPyramid();
    DestroyTAATargets();
    motionVectors->Destroy(device->GetDevice(), vk->frameTargetPool);
    DestroyNormalGBuffer();
    DestroyUpscaleTargets();
    meshlets->DestroyVisibilityBuffer(device->GetDevice());
    DestroyHDRTarget();
    // The feedback target only grows: a smaller render size uses its corner.
    if (rvt->FeedbackOutgrownBy({renderWidth, renderHeight})) {
        DestroyRVTFeedback();
        (void)CreateRVTFeedback();
    }

    // The TAA targets register the registrar table's commands again; the
    // history starts over at the new size, the TAA and jitter indices go on.
    if (CreateHDRTarget()) {
        (void)CreateTAATargets();
        (void)CreateBloomPyramid();
    }
    (void)motionVectors->Create(MakeFramePassSetup(*this), DepthFrameTarget(*this), MotionVectorInputs(*this));
    (void)CreateNormalGBuffer();
    (void)CreateUpscaleTargets();
    if (meshlets->CreateVisibilityBuffer(*device, {renderWidth, renderHeight})) {
        WriteVisibilityDescriptors();
    }

    WriteEnvironmentBindings();
    WriteVisibilityDescriptors();
    meshlets->WriteResolveInputSets(device->GetDevice());
    // After the environment writers, whose placeholders cover binding 11;
    // the images start again at 1.
    const VkExtent2D renderSize{renderWidth, renderHeight};
    if (rtVisibility->AO().sampler != VK_NULL_HANDLE) {
        (void)rtVisibility->CreateAOImage(*device, renderSize, RtSceneViewsOf(*this), RtSharedSetsOf(*this));
    }
    if (rtReflections->Effect().sampler != VK_NULL_HANDLE) {
        (void)rtReflections->CreateImage(*device, renderSize, RtSceneViewsOf(*this), RtSharedSetsOf(*this),
                                         RewriteDDGIOnImage(*this));
    }
    if (rtVisibility->Shadows().sampler != VK_NULL_HANDLE) {
        (void)rtVisibility->CreateShadowImage(*device, renderSize, RtSceneViewsOf(*this), RtSharedSetsOf(*this));
    }
    if (rtGI->Effect().sampler != VK_NULL_HANDLE) {
        (void)rtGI->CreateImage(*device, renderSize, RtSceneViewsOf(*this), RtSharedSetsOf(*this),
                                RtGICompositeSwitchesOf(*this), RewriteDDGIOnImage(*this));
    }
    if (rtGI->Effect().denoiser.ready) {
        (void)rtGI->CreateDenoiseImages(*device, renderSize, RtSceneViewsOf(*this), RtSharedSetsOf(*this),
                                        RtGICompositeSwitchesOf(*this));
    }
    (void)pathTracer->Resize(*device, {renderWidth, renderHeight}, PathTracerSceneFor(*this).views,
                             settings.ptAccumulatedFrames);
}

void Renderer::ResetTemporalHistory() {
    settings.taaHistoryValid = false;
    settings.upscaleHistoryReset = true;
    taa->SetJitterIndex(0);
    screenProbes->RestartAccumulation();
    settings.surfaceCacheRefresh = true;
    rtVisibility->RestartAccumulation();
    rtReflections->RestartAccumulation();
    rtGI->RestartAccumulation();
    settings.ptAccumulatedFrames = 0;
    // The counters alone would leave the last scene's occlusion, shadows and
    // reflections in the images, to fade over the next frames: a capture
    // would depend on what was drawn before it.
    if (device) {
        rtVisibility->ClearImages(*device);
        rtReflections->ClearImage(*device);
        rtGI->ClearImages(*device);
        screenProbes->ClearImages(*device);
    }
    ddgi->ClearHistory(device.get());
    // Caches filled by earlier frames count as history too. Spot tiles are
    // keyed by their light alone, so casters that came or went since would
    // keep the old shadow; they are drawn again.
    shadows->ForgetSpotTiles();
    shadows->ForgetCascades();
    // The terrain's virtual texture: pages made resident for the last view,
    // and the feedback its last frames asked for, would give this view more
    // detail than its own frames load. It starts from an empty page table.
    rvt->ResetHistory();
}

void Renderer::BeginFrame() {
    frameSlots.begun = false;
    vfxSprites->ClearDraws();
    if (!initialized || !swapchain) {
        return;
    }
    // Between frames: reloaded shaders replace the pipelines built from them,
    // and the features this frame's settings switched on are made.
    ApplyQueuedShaderCode();
    CreateWantedFeatures();
    rtScene->RewriteStaleChitSet(*device, meshes->Slots(), RtSceneSetAllocatorOf(*this));
    const std::uint32_t slot = frameIndex;
    vulkan::VulkanFence& fence = *frameSlots.fences[slot];
    fence.Wait(frameSlots.waitTimeoutNs);
    if (!fence.IsSignaled()) {
        // The slot's last submission may still be executing: resetting its
        // fence or re-recording its command buffer now would be undefined.
        // Skip the frame; the next BeginFrame waits on the same fence again.
        ++frameSlots.fenceTimeoutSkips;
        Log(LogLevel::Warning, kLogCategory, "Frame skipped: frame slot {} still busy on the GPU after {} ms", slot,
            frameSlots.waitTimeoutNs / 1000000u);
        return;
    }
    fence.Reset();
    // The slot's terrain feedback of two frames ago, now that its copy landed.
    rvt->ProcessPendingFeedback(slot, settings.rvtVisualizeCadence);
    FreeRetiredTextures();
    // The slot's last frame has finished on the GPU: its sprite region is free.
    vfxSprites->FreeFrameRegion();
    fluid->BeginFrame();

    profiler->Readback(device->GetDevice(), slot, settings.profileGpuAutoFrames);

    swapchain->SetFrameSlot(slot);
    bool acquired = swapchain->AcquireNextImage(frameSlots.waitTimeoutNs);
    if (!acquired) {
        Resize(displayWidth, displayHeight);
        acquired = swapchain->AcquireNextImage(frameSlots.waitTimeoutNs);
    }
    if (!acquired) {
        // Keep the slot's fence signalled for the next BeginFrame.
        VkSubmitInfo empty{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        CheckVk(vkQueueSubmit(device->GetGraphicsQueue(), 0, &empty, fence.GetHandle()));
        return;
    }

    vulkan::VulkanCommandBuffer& commands = *frameSlots.commandBuffers[slot];
    commands.Begin();
    frameSlots.begun = true;
    frameSlots.recording = true;
    // Only a structure built in this frame matches this frame's depth: until
    // DrawScene builds one, the ray-traced effects have nothing to trace.
    rtScene->ForgetInstances();
    VkCommandBuffer cmd = commands.GetHandle();

    profiler->BeginFrame(FramePassContext{cmd, slot});

    const std::uint32_t image = swapchain->GetCurrentImage();
    {
        vulkan::RenderGraph graph;
        std::vector<vulkan::RGResourceAccess> accesses;
        accesses.push_back({graph.ImportImage("frame.swapchain", swapchain->GetImages()[image],
                                              VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED, RGAccess::None),
                            RGAccess::ColorAttachmentWrite});
        if (vk->hdr.image != VK_NULL_HANDLE) {
            accesses.push_back({graph.ImportImage("frame.hdr", vk->hdr.image, VK_IMAGE_ASPECT_COLOR_BIT,
                                                  VK_IMAGE_LAYOUT_UNDEFINED, RGAccess::None),
                                RGAccess::ColorAttachmentWrite});
        }
        if (vk->depth.image != VK_NULL_HANDLE) {
            accesses.push_back({graph.ImportImage("frame.depth", vk->depth.image, VK_IMAGE_ASPECT_DEPTH_BIT,
                                                  VK_IMAGE_LAYOUT_UNDEFINED, RGAccess::None),
                                RGAccess::DepthAttachmentWrite});
        }
        graph.AddPass("frame.beginTransitions", std::move(accesses), [](VkCommandBuffer) {});
        graph.Execute(cmd);
    }

    {
        ScopedGPUZone zone(*this, "AtmosphereLUTs");
        DispatchSkyView();
        DispatchAerial();
    }
    {
        ScopedGPUZone zone(*this, "GPUSkinning");
        DispatchSkinning();
    }
    if (settings.reflectionProbeRefresh) {
        CaptureReflectionProbes();
        settings.reflectionProbeRefresh = false;
    }
    // The probes' mips are filtered from the last capture by the first frame
    // that reads them; a frame with the probes off leaves them as they are.
    if (settings.reflectionProbe) {
        PrefilterCapturedReflectionProbes();
    }

    // Scene scope: HDR (or the swap-chain image), normals and depth, all cleared.
    VkRenderingAttachmentInfo color[2]{};
    std::uint32_t colorCount = 1;
    color[0].sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
    color[0].imageView = vk->hdr.view != VK_NULL_HANDLE ? vk->hdr.view : swapchain->GetImageViews()[image];
    color[0].imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    color[0].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    color[0].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    color[0].clearValue.color = {{0.0f, 0.0f, 0.0f, 1.0f}};
    if (vk->normal.view != VK_NULL_HANDLE) {
        color[1].sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
        color[1].imageView = vk->normal.view;
        color[1].imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        color[1].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
        color[1].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        color[1].clearValue.color = {{0.0f, 0.0f, 0.0f, 0.0f}};
        colorCount = 2;
    }
    VkRenderingAttachmentInfo depth{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    depth.imageView = vk->depth.view;
    depth.imageLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    depth.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    depth.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    depth.clearValue.depthStencil = {1.0f, 0};
    VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
    rendering.renderArea = {{0, 0}, {renderWidth, renderHeight}};
    rendering.layerCount = 1;
    rendering.colorAttachmentCount = colorCount;
    rendering.pColorAttachments = color;
    rendering.pDepthAttachment = vk->depth.view != VK_NULL_HANDLE ? &depth : nullptr;
    vkCmdBeginRendering(cmd, &rendering);

    const VkViewport viewport{0.0f, 0.0f, static_cast<float>(renderWidth), static_cast<float>(renderHeight),
                              0.0f, 1.0f};
    vkCmdSetViewport(cmd, 0, 1, &viewport);
    const VkRect2D scissor{{0, 0}, {renderWidth, renderHeight}};
    vkCmdSetScissor(cmd, 0, 1, &scissor);
}

void Renderer::EndFrame() {
    if (!frameSlots.begun) {
        return;
    }
    frameSlots.begun = false;
    const std::uint32_t slot = frameIndex;
    vulkan::VulkanCommandBuffer& commands = *frameSlots.commandBuffers[slot];
    VkCommandBuffer cmd = commands.GetHandle();
    vkCmdEndRendering(cmd);

    if (vk->depth.image != VK_NULL_HANDLE) {
        VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
        barrier.srcAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
        barrier.oldLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        barrier.newLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = vk->depth.image;
        barrier.subresourceRange = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1};
        VkPipelineStageFlags dstStages = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
        if (device->GetCaps().rayTracing) {
            dstStages |= VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR;
        }
        vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT, dstStages, 0, 0, nullptr, 0, nullptr, 1,
                             &barrier);
    }
    // The next frame's probes run before its scene pass has any depth.
    screenProbes->RecordDepthHistory(CurrentFramePass(*this), DepthFrameTarget(*this));

    // The effect passes of later features (particles, ray-traced effects,
    // path tracer) record here, each in its zone, in the frame's order around
    // bloom, motion vectors, TAA and the upscaler.
    taa->SetResolvedThisFrame(false);
    upscaler->SetRanThisFrame(false);
    pathTracer->BeginFrame();
    {
        ScopedGPUZone zone(*this, "Particles");
        RenderGPUParticles();
    }
    // Before bloom and the temporal passes, which then see the fogged picture.
    LayerFog();
    if (BloomActive()) {
        ScopedGPUZone zone(*this, "Bloom");
        RenderBloom();
    }
    if (MotionVectorPassWanted(settings.taa, settings.upscale, settings.renderScale)) {
        ScopedGPUZone zone(*this, "MotionVectors");
        RenderMotionVectorPass();
    }
    // Opened every frame; the dispatches decide whether they trace.
    {
        ScopedGPUZone zone(*this, "RT-AO");
        rtVisibility->TraceAO(RtTraceFrameOf(*this), settings.rtAoRadius, settings.rtAo);
    }
    {
        // One of the two writes the reflection image each frame.
        ScopedGPUZone zone(*this, "RT-Reflections");
        if (settings.rtRefraction && rtReflections->Effect().refractionReady) {
            rtReflections->TraceRefraction(RtTraceFrameOf(*this), RtMaterialFrameOf(*this),
                                           settings.rtReflectionsMaxDistance, settings.rtRefractionIor,
                                           settings.rtRefraction);
        } else {
            rtReflections->TraceReflections(RtTraceFrameOf(*this), RtMaterialFrameOf(*this),
                                            settings.rtReflectionsMaxDistance, settings.rtReflections);
        }
    }
    {
        ScopedGPUZone zone(*this, "RT-Shadows");
        rtVisibility->TraceShadows(RtTraceFrameOf(*this), sunDirection, settings.rtShadowsMaxDistance,
                                   settings.rtShadows);
    }
    {
        // The probe volume replaces the per-pixel trace while it is on.
        ScopedGPUZone zone(*this, "RT-GI");
        if (settings.ddgi && ddgi->Ready()) {
            UpdateDDGI();
        } else {
            rtGI->Trace(RtTraceFrameOf(*this), RtMaterialFrameOf(*this), settings.rtGiMaxDistance, settings.rtGi,
                        settings.rtGiDenoise);
        }
    }
    if (TaaActive()) {
        ScopedGPUZone zone(*this, "TAA");
        ResolveTAA();
    }
    if (UpscaleActive()) {
        ScopedGPUZone zone(*this, "Upscale");
        RunUpscalePass();
    }
    {
        ScopedGPUZone zone(*this, "PathTrace");
        if (frameSlots.recording) {
            pathTracer->Trace(CurrentFramePass(*this), PathTracerFrameFor(*this), settings);
        }
    }

    if (composite->Pipeline() != nullptr && vk->hdr.image != VK_NULL_HANDLE) {
        ScopedGPUZone zone(*this, "Composite");
        CompositeToSwapchain();
    }

    // This frame's output becomes the next frame's history. A resolve that
    // could not record leaves the pair as it was.
    taa->FinishFrame();
    upscaler->FinishFrame();
    motionVectors->SetPreviousViewProj(currentViewProj);

    const std::uint32_t image = swapchain->GetCurrentImage();
    const VkExtent2D extent = swapchain->GetImageExtent();
    {
        BeginFullscreenColorPass(cmd, swapchain->GetImageViews()[image], extent, VK_ATTACHMENT_LOAD_OP_LOAD);
        DrawUISubmissions();
        vkCmdEndRendering(cmd);
    }

    // A requested screenshot copies the finished image before it is presented.
    capture->Record(*device, *swapchain, CurrentFramePass(*this), image, {displayWidth, displayHeight});

    {
        vulkan::RenderGraph graph;
        const std::uint32_t resource =
            graph.ImportImage("frame.swapchain", swapchain->GetImages()[image], VK_IMAGE_ASPECT_COLOR_BIT,
                              VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, RGAccess::ColorAttachmentWrite);
        graph.AddPass("frame.toPresent", {{resource, RGAccess::Present}}, [](VkCommandBuffer) {});
        graph.Execute(cmd);
    }

    profiler->EndFrame(FramePassContext{cmd, slot});
    commands.End();
    frameSlots.recording = false;
    // Probes switched on during the recording (a ray-traced effect read the
    // switch then): their mips are filtered before the frame runs.
    if (settings.reflectionProbe) {
        PrefilterCapturedReflectionProbes();
    }

    // Skinning that ran on the async-compute queue must land before vertex input.
    const VkSemaphore waits[] = {device->GetImageAvailableSemaphore(slot), skinning->Semaphore(slot)};
    const VkPipelineStageFlags waitStages[] = {VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                                               VK_PIPELINE_STAGE_VERTEX_INPUT_BIT};
    const VkSemaphore signal = device->GetRenderFinishedSemaphore(image);
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.waitSemaphoreCount = skinning->TakeSubmitted() ? 2 : 1;
    submit.pWaitSemaphores = waits;
    submit.pWaitDstStageMask = waitStages;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cmd;
    submit.signalSemaphoreCount = 1;
    submit.pSignalSemaphores = &signal;
    const VkFence fence = frameSlots.fences[slot]->GetHandle();
    if (CheckVk(vkQueueSubmit(device->GetGraphicsQueue(), 1, &submit, fence)) != VK_SUCCESS) {
        // Nothing will signal the fence otherwise, and the slot would wait on it for good.
        VkSubmitInfo empty{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        CheckVk(vkQueueSubmit(device->GetGraphicsQueue(), 0, &empty, fence));
    }

    if (!swapchain->Present()) {
        Resize(displayWidth, displayHeight);
    }
    frameIndex = (frameIndex == 0u) ? 1u : 0u;
}

}  // namespace kavo::rhi
