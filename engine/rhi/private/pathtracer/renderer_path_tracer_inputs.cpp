// The renderer's side of the path tracer: what it hands the tracer from the
// ray-tracing scene, the frame targets and the sun, gathered in one place so
// the frame's steps stay single calls.

#include "engine/rhi/private/pathtracer/renderer_path_tracer_inputs.h"

#include "engine/rhi/private/raytracing/rt_scene.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/sky/atmosphere_tables.h"
#include "engine/rhi/private/temporal/temporal_aa.h"
#include "engine/rhi/private/temporal/temporal_upscaler.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/resources/bindless_texture_registry.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {

// Gathers handles and values from the renderer's subsystems into two plain structs for the path
// tracer. One holds the layouts and views the tracer is built from, the other what a single
// frame's trace needs. Nothing is created or recorded here. The Vulkan objects, ray-tracing scene
// and texture table are dereferenced unchecked in both functions, so they must exist before either
// is called.
PathTracerScene PathTracerSceneFor(const Renderer& renderer) {
    const RendererVulkanObjects& vk = *renderer.vk;
    PathTracerScene scene;
    scene.chitSetLayout = renderer.rtScene->ChitSetLayout();
    scene.bindlessSetLayout = renderer.textureTable->BindlessSetLayout();
    scene.materialSetLayout = renderer.rtScene->MaterialSetLayout();
    scene.views.tlas = renderer.rtScene->Tlas();
    scene.views.skyViewLut = renderer.atmosphere->SkyViewLut().view;
    scene.views.sceneNormal = vk.normal.view;
    scene.views.sceneDepth = vk.depth.view;
    // Falls back to the HDR sampler when there is no separate depth sampler.
    scene.views.depthSampler = vk.depthSampler != VK_NULL_HANDLE ? vk.depthSampler : vk.hdrSampler;
    return scene;
}

// Call it anew for each frame: the material set depends on frameIndex, and the camera and sun
// values are those the renderer holds at the moment of the call.
PathTracerFrameInputs PathTracerFrameFor(const Renderer& renderer) {
    const RendererVulkanObjects& vk = *renderer.vk;
    PathTracerFrameInputs inputs;
    // Without a device the entry point is null, while the other fields are still filled in.
    inputs.traceRays = renderer.device ? renderer.device->GetEntryPoints().cmdTraceRays : nullptr;
    const RtScene& rt = *renderer.rtScene;
    inputs.tlas = rt.Tlas();
    inputs.tlasAddress = rt.TlasAddress();
    inputs.instanceCount = rt.InstanceCount();
    inputs.chitSet = rt.ChitSet();
    inputs.bindlessSet = renderer.textureTable->BindlessSet();
    inputs.materialSet = rt.MaterialSet(renderer.frameIndex);
    // A pointer into the ray-tracing scene, so the inputs must not outlive it.
    inputs.emissive = &rt.Emissive();
    inputs.camera.viewProj = renderer.currentViewProj;
    inputs.camera.cameraPosition = renderer.lastCameraPosition;
    inputs.camera.sunDirection = renderer.sunDirection;
    inputs.camera.sunColor = renderer.sunColor;
    inputs.camera.sunIntensity = renderer.sunIntensity;
    inputs.camera.maxDispersion = rt.MaxDispersion();
    inputs.hdr = vk.hdr.image;
    inputs.sceneNormal = vk.normal.image;
    inputs.sceneDepth = vk.depth.image;
    // True if either temporal pass ran this frame, so the answer depends on when in the frame this
    // is called.
    inputs.hdrSampled = renderer.taa->ResolvedThisFrame() || renderer.upscaler->RanThisFrame();
    return inputs;
}

}  // namespace kavo::rhi
