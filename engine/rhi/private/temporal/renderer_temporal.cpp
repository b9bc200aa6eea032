// The renderer's temporal passes: the TAA and upscale targets are made for
// the HDR target and the renderer's environment sets, and EndFrame records
// the motion vectors, the resolve and the upscaler with the r.taa and
// r.upscale settings, whose history flags these calls keep up to date.

#include "engine/rhi/private/frame/frame_rules.h"
#include "engine/rhi/private/frame/renderer_pass_contexts.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/settings/renderer_settings_commands.h"
#include "engine/rhi/private/temporal/motion_vector_pass.h"
#include "engine/rhi/private/temporal/renderer_temporal_inputs.h"
#include "engine/rhi/private/temporal/temporal_aa.h"
#include "engine/rhi/private/temporal/temporal_pass_inputs.h"
#include "engine/rhi/private/temporal/temporal_upscaler.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

/// The HDR target, depth and environment sets as TAA and the upscaler bind
/// them. Depth is read through the HDR sampler unless the device cannot
/// filter it linearly; without depth the HDR image stands in.
TemporalPassInputs TemporalInputs(Renderer& renderer) {
    RendererVulkanObjects& vk = *renderer.vk;
    const bool haveDepth = vk.depth.view != VK_NULL_HANDLE;
    TemporalPassInputs inputs;
    inputs.hdrView = vk.hdr.view;
    inputs.hdrSampler = vk.hdrSampler;
    inputs.depthView = haveDepth ? vk.depth.view : vk.hdr.view;
    inputs.depthSampler = haveDepth && vk.depthSampler != VK_NULL_HANDLE ? vk.depthSampler : vk.hdrSampler;
    inputs.depthLayout =
        haveDepth ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    inputs.aerialPlaceholder = vk.aerialPlaceholder.view;
    inputs.environmentLayout = vk.environmentSetLayout;
    inputs.environmentSets = vk.environmentSets;
    return inputs;
}

}  // namespace

MotionVectorSetInputs MotionVectorInputs(const Renderer& renderer) {
    return MotionVectorSetInputs{renderer.vk->frameTargetPool, renderer.vk->hdrSampler, renderer.vk->depthSampler};
}

// False at once without the HDR sampler or the environment set layout; when
// the targets cannot be made r.taa goes off and no command is registered.
bool Renderer::CreateTAATargets() {
    if (!device || vk->hdrSampler == VK_NULL_HANDLE || vk->environmentSetLayout == VK_NULL_HANDLE) {
        return false;
    }
    if (!taa->Create(MakeFramePassSetup(*this), TemporalInputs(*this), {renderWidth, renderHeight})) {
        settings.taa = false;
        return false;
    }
    // The composite reads the visibility ids at binding 10 of these sets too.
    WriteVisibilityDescriptors();

    RegisterRendererCommands(MakeSettingsCommands());
    return true;
}

void Renderer::DestroyTAATargets() {
    settings.taaHistoryValid = false;
    if (!device) {
        return;
    }
    taa->Destroy(device->GetDevice(), vk->environmentSets);
}

void Renderer::ResolveTAA() {
    if (taa->Resolve(CurrentFramePass(*this), HdrFrameTarget(*this), DepthFrameTarget(*this), currentViewProj,
                     settings.taaHistoryValid, settings.taaSharpen)) {
        settings.taaHistoryValid = true;
    }
}

void Renderer::RenderMotionVectorPass() {
    motionVectors->Record(CurrentFramePass(*this), DepthFrameTarget(*this), currentViewProj);
}

bool Renderer::TaaActive() const {
    return settings.taa && taa->Ready();
}

bool Renderer::UpscaleActive() const {
    return UpscalePassWanted(settings.upscale, upscaler->Ready(), settings.renderScale);
}

// False without the device, the HDR or motion-vector image or the
// environment set layout, or when the pipeline cannot be made (logged).
bool Renderer::CreateUpscaleTargets() {
    if (!device || vk->hdr.image == VK_NULL_HANDLE || motionVectors->Target().image == VK_NULL_HANDLE ||
        vk->environmentSetLayout == VK_NULL_HANDLE) {
        return false;
    }
    if (!upscaler->Create(MakeFramePassSetup(*this), TemporalInputs(*this), motionVectors->Target().view,
                          {displayWidth, displayHeight})) {
        return false;
    }
    settings.upscaleHistoryReset = true;
    return true;
}

void Renderer::DestroyUpscaleTargets() {
    settings.upscaleHistoryReset = true;
    if (!device) {
        return;
    }
    upscaler->Destroy(device->GetDevice(), vk->environmentSets);
}

void Renderer::RunUpscalePass() {
    if (upscaler->Record(CurrentFramePass(*this), HdrFrameTarget(*this), motionVectors->Target().image,
                         {displayWidth, displayHeight}, settings.upscaleHistoryReset, taa->ResolvedThisFrame(),
                         taaJitter)) {
        settings.upscaleHistoryReset = false;
    }
}

}  // namespace kavo::rhi
