// The renderer's optional features: start-up makes what stands in for them
// (the ray-traced effects' images, cleared and bound where the scene and the
// composite read them) and those its settings already want; the first frame
// whose settings want another makes it, exactly as start-up would have, and
// it logs its start-up line then. This is the only place that makes them.

#include "engine/rhi/private/frame/renderer_pass_contexts.h"
#include "engine/rhi/private/pathtracer/path_tracer.h"
#include "engine/rhi/private/pathtracer/renderer_path_tracer_inputs.h"
#include "engine/rhi/private/raytracing/renderer_rt_inputs.h"
#include "engine/rhi/private/raytracing/rt_visibility.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

// One feature's objects, as start-up made them; true once it is ready.
bool MakeFeature(Renderer& r, OptionalFeature feature) {
    switch (feature) {
        case OptionalFeature::RtAo:
            return r.rtVisibility->CreateAO(RtEffectSetupOf(r), RtSceneViewsOf(r), RtSharedSetsOf(r));
        case OptionalFeature::RtReflections:
            // Also makes the closest-hit geometry and RT material sets.
            r.sceneEffects.rtReflectionsReady =
                r.rtReflections->Create(RtEffectSetupOf(r), RtSceneViewsOf(r), RtSharedSetsOf(r),
                                        PrepareRtMaterialInputs(r), RewriteDDGIOnImage(r));
            return r.sceneEffects.rtReflectionsReady;
        case OptionalFeature::RtRefraction:
            r.sceneEffects.rtRefractionReady = r.rtReflections->CreateRefraction(RtEffectSetupOf(r));
            return r.sceneEffects.rtRefractionReady;
        case OptionalFeature::RtShadows:
            r.sceneEffects.rtShadowsReady =
                r.rtVisibility->CreateShadows(RtEffectSetupOf(r), RtSceneViewsOf(r), RtSharedSetsOf(r));
            return r.sceneEffects.rtShadowsReady;
        case OptionalFeature::RtGi:
            r.sceneEffects.rtGiReady =
                r.rtGI->Create(RtEffectSetupOf(r), RtSceneViewsOf(r), RtSharedSetsOf(r), RtMaterialLayoutsOf(r),
                               RtGICompositeSwitchesOf(r), RewriteDDGIOnImage(r));
            return r.sceneEffects.rtGiReady;
        case OptionalFeature::Ddgi:
            return r.CreateDDGI();
        case OptionalFeature::PathTracer:
            return r.pathTracer->Create(MakeFramePassSetup(r), PathTracerSceneFor(r), {r.renderWidth, r.renderHeight},
                                        r.settings.ptAccumulatedFrames);
    }
    return false;
}

}  // namespace

void Renderer::CreateWantedFeatures() {
    for (const OptionalFeature feature : kOptionalFeatures) {
        if (OptionalFeatureWanted(feature, settings)) {
            (void)CreateOptionalFeature(feature);
        }
    }
}

bool Renderer::CreateOptionalFeature(OptionalFeature feature) {
    const OptionalFeatureState state = optionalFeatures.Of(feature);
    // Nothing is made before start-up made the swap chain, nor after
    // shutdown released it.
    if (state != OptionalFeatureState::Absent || !device || !swapchain) {
        return state == OptionalFeatureState::Created;
    }
    if (const std::optional<OptionalFeature> base = OptionalFeatureBase(feature)) {
        // As at start-up, a feature whose base failed still tries, and says
        // what it missed.
        (void)CreateOptionalFeature(*base);
    }
    // The feature binds its images in sets the frames in flight may read.
    device->WaitIdle();
    const bool created = MakeFeature(*this, feature);
    optionalFeatures.Set(feature, created ? OptionalFeatureState::Created : OptionalFeatureState::Failed);
    return created;
}

}  // namespace kavo::rhi
