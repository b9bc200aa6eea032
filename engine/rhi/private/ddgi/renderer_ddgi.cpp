// The renderer's DDGI probe volume: made after the per-pixel diffuse GI
// (whose pipeline layout, set layout, miss and closest-hit shaders and GI
// image it borrows), updated in the "RT-GI" zone in place of the per-pixel
// trace, reset with the histories and released at shutdown.

#include <array>

#include <glm/matrix.hpp>

#include "engine/rhi/private/ddgi/ddgi_volume.h"
#include "engine/rhi/private/ddgi/renderer_ddgi_inputs.h"
#include "engine/rhi/private/frame/renderer_pass_contexts.h"
#include "engine/rhi/private/raytracing/rt_diffuse_gi.h"
#include "engine/rhi/private/raytracing/rt_material_effect_frame.h"
#include "engine/rhi/private/raytracing/rt_reflections.h"
#include "engine/rhi/private/raytracing/rt_scene.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/sky/atmosphere_tables.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {

// Feeds the probe volume from the renderer's other effects and keeps two flags about it in
// sceneEffects. The two helpers copy the current handles into plain structs on each call, so an
// image made again is picked up the next time they run. CreateDDGI raises the flags,
// IsDDGIGlossyActive combines them with the settings, and DestroyDDGI lowers them. UpdateDDGI
// turns settings and handles into one frame's inputs, and does nothing until creation has made the
// volume ready.
DDGIDiffuseGI DiffuseGIForDDGI(const Renderer& r) {
    const RTGIEffect& gi = r.rtGI->Effect();
    DDGIDiffuseGI borrowed;
    borrowed.ready = gi.ready;
    borrowed.pipelineLayout = gi.pipelineLayout;
    borrowed.setLayout = gi.setLayout;
    borrowed.image = FrameTarget{gi.image.image.image, gi.image.image.view, gi.image.size};
    return borrowed;
}

DDGISceneViews SceneViewsForDDGI(const Renderer& r) {
    DDGISceneViews views;
    views.tlas = r.rtScene->Tlas();
    views.sceneDepth = r.vk->depth.view;
    views.sceneNormal = r.vk->normal.view;
    views.skyViewLut = r.atmosphere->SkyViewLut().view;
    views.glossyImage = r.rtReflections->Effect().image.image.view;
    return views;
}

bool Renderer::CreateDDGI() {
    if (!device) {
        return false;
    }
    const bool created = ddgi->Create(MakeFramePassSetup(*this), DiffuseGIForDDGI(*this), SceneViewsForDDGI(*this));
    // Once the images exist the glossy mode needs only the glossy image.
    if (ddgi->HasImages()) {
        // Set apart from the result: a failed Create keeps the images it made, so this can be true
        // while ddgiReady is false.
        sceneEffects.ddgiResourcesPresent = rtReflections->Effect().image.image.view != VK_NULL_HANDLE;
    }
    if (created) {
        sceneEffects.ddgiReady = true;
    }
    return created;
}

bool Renderer::IsDDGIGlossyActive() const {
    const bool rtReflectionsOn = sceneEffects.rtReflectionsReady && settings.rtReflections;
    // The glossy image belongs to the reflections effect, so probes give way once reflections are
    // both ready and switched on; switched on but not ready does not block them.
    return sceneEffects.ddgiReady && settings.ddgi && settings.ddgiGlossy && sceneEffects.ddgiResourcesPresent &&
           !rtReflectionsOn;
}

void Renderer::UpdateDDGI() {
    // Leaving early also holds the volume's frame counter, so the ray rotation resumes where it
    // stopped.
    if (!device || !ddgi->Ready() || rtScene->Tlas() == VK_NULL_HANDLE || rtScene->TlasAddress() == 0 ||
        rtScene->InstanceCount() == 0 || !frameSlots.recording) {
        return;
    }
    DDGIFrameInputs inputs;
    if (!CollectRTMaterialSets(*this, ddgi->TraceSet(), inputs.traceSets)) {
        return;
    }
    inputs.settings.origin = settings.ddgiOrigin;
    inputs.settings.spacing = settings.ddgiSpacing;
    inputs.settings.blendWeight = settings.ddgiBlend;
    inputs.settings.maxDistance = settings.rtGiMaxDistance;
    inputs.settings.relocate = settings.ddgiRelocate;
    // The bare setting, unlike glossyActive: with ray-traced reflections running, the radiance
    // atlas is still blended, but the sampling pass gets 0 in cameraPos.w.
    inputs.settings.glossy = settings.ddgiGlossy;
    inputs.glossyActive = IsDDGIGlossyActive();
    inputs.materialPush =
        MakeRTReflectionPush(MakeRTMaterialPushInputs(*this, ddgi->FrameCounter(), settings.rtGiMaxDistance));
    inputs.invViewProj = glm::inverse(currentViewProj);
    inputs.cameraPosition = lastCameraPosition;
    inputs.gi = DiffuseGIForDDGI(*this);
    inputs.sceneNormal = vk->normal.image;
    // May be null: Update then records two closing image barriers instead of three.
    inputs.glossyImage = rtReflections->Effect().image.image.image;
    ddgi->Update(CurrentFramePass(*this), device->GetEntryPoints().cmdTraceRays, inputs);
}

void Renderer::DestroyDDGI() {
    // Lowered even without a device, so glossy mode reads as inactive from here on.
    sceneEffects.ddgiReady = false;
    sceneEffects.ddgiResourcesPresent = false;
    if (device) {
        ddgi->Destroy(device->GetDevice());
    }
}

}  // namespace kavo::rhi
