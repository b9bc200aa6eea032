// The renderer's side of the composite: what the frame hands the
// CompositePass to show.

#include "engine/rhi/private/composite/composite_pass.h"
#include "engine/rhi/private/frame/frame_rules.h"
#include "engine/rhi/private/frame/renderer_pass_contexts.h"
#include "engine/rhi/private/pathtracer/path_tracer.h"
#include "engine/rhi/private/raytracing/rt_visibility.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/temporal/temporal_aa.h"
#include "engine/rhi/private/temporal/temporal_upscaler.h"
#include "engine/rhi/private/vulkan/device/vulkan_swapchain.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

CompositeFrame CompositeFrameOf(const Renderer& renderer) {
    const RendererVulkanObjects& vk = *renderer.vk;
    CompositeFrame frame;
    frame.hdrImage = vk.hdr.image;
    frame.hdrSet = vk.hdrEnvironmentSet;
    frame.depthImage = vk.depth.image;
    frame.normalImage = vk.normal.image;
    frame.pathTraced = renderer.pathTracer->CopiedThisFrame();
    frame.taa = &renderer.taa->Images();
    frame.taaWritten = renderer.taa->Ready() && renderer.taa->ResolvedThisFrame();
    frame.upscale = &renderer.upscaler->Images();
    frame.upscaleWritten = renderer.upscaler->Ready() && renderer.upscaler->RanThisFrame();
    frame.environmentSets = vk.environmentSets;
    frame.outputViews = renderer.swapchain->GetImageViews();
    frame.outputImage = renderer.swapchain->GetCurrentImage();
    frame.outputExtent = renderer.swapchain->GetImageExtent();
    return frame;
}

CompositeInputs CompositeInputsOf(const Renderer& renderer) {
    CompositeInputs inputs;
    inputs.effects = CompositeEffectFlags{renderer.ssaoEnabled, renderer.depthOfFieldEnabled,
                                          renderer.motionBlurEnabled, renderer.chromaticAberrationEnabled,
                                          renderer.contactShadowsEnabled};
    inputs.rtAoCreated = renderer.rtVisibility->AO().ready;
    inputs.reflectionsTraced = renderer.pathTracer->CopiedThisFrame() ||
                               (renderer.sceneEffects.rtReflectionsReady && renderer.settings.rtReflections);
    inputs.preRotation = renderer.swapchain->GetTransform();
    inputs.sunDirection = renderer.sunDirection;
    inputs.cameraPosition = renderer.lastCameraPosition;
    inputs.viewProjection = renderer.lastViewProj;
    return inputs;
}

}  // namespace

void Renderer::LayerFog() {
    fogLayered = false;
    if (!FrameCommandBuffer()) {
        return;
    }
    // BeginFrame made the aerial-perspective table before this frame's
    // camera was known, for the last frame's. The composite could live with
    // that lag; the fog layer cannot, as its picture goes into the temporal
    // history: after a camera cut the first frame would carry the old view's
    // aerial perspective into the next ones. The table is made again for
    // this frame's camera when it moved since.
    if (settings.aerial && (aerialLutViewProj != lastViewProj || aerialLutCameraPosition != lastCameraPosition)) {
        DispatchAerial();
    }
    fogLayered = composite->RecordFogLayer(CurrentFramePass(*this), HdrFrameTarget(*this), vk->depth.image,
                                           vk->hdrEnvironmentSet, settings, CompositeInputsOf(*this));
}

void Renderer::CompositeToSwapchain() {
    if (composite->Pipeline() == nullptr || vk->hdr.image == VK_NULL_HANDLE || !FrameCommandBuffer()) {
        return;
    }
    CompositeFrame frame = CompositeFrameOf(*this);
    frame.fogLayered = fogLayered;
    composite->Record(CurrentFramePass(*this), frame, settings, CompositeInputsOf(*this));
}

}  // namespace kavo::rhi
