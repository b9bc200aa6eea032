// The per-frame inputs every material-evaluating ray-traced effect reads
// from the renderer, gathered in one place so that they agree.

#include "engine/rhi/private/raytracing/rt_material_effect_frame.h"

#include "engine/rhi/private/frame/taa_jitter.h"
#include "engine/rhi/private/raytracing/rt_scene.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/vulkan/resources/bindless_texture_registry.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {

RTReflectionPushInputs MakeRTMaterialPushInputs(const Renderer& r, std::uint32_t frameCounter, float maxDistance,
                                                float refractionIor) {
    RTReflectionPushInputs in;
    // The depth buffer was drawn with this frame's TAA jitter: positions
    // rebuilt from it with the unjittered matrix land up to half a pixel off
    // the surface, under it on faces seen at an angle, and their rays hit it.
    in.viewProj = JitterViewProjection(r.currentViewProj, r.taaJitter);
    in.cameraPosition = r.lastCameraPosition;
    in.frameCounter = frameCounter;
    in.maxDistance = maxDistance;
    in.refractionIor = refractionIor;
    in.sunDirection = r.sunDirection;
    in.sunColor = r.sunColor;
    in.sunIntensity = r.sunIntensity;
    in.ambient = r.ambient;
    in.probesOn = r.settings.reflectionProbe;
    in.probeCount = r.settings.reflectionProbeCount;
    in.probePositions = r.settings.reflectionProbePositions;
    in.probeRadii = r.settings.reflectionProbeRadii;
    return in;
}

bool CollectRTMaterialSets(const Renderer& r, VkDescriptorSet set0, std::array<VkDescriptorSet, 5>& sets) {
    sets = {set0, r.rtScene->ChitSet(), r.textureTable->BindlessSet(),
            r.rtScene->MaterialSet(r.frameIndex % RtScene::kFramesInFlight), r.vk->skySet};
    for (const VkDescriptorSet set : sets) {
        if (set == VK_NULL_HANDLE) {
            return false;
        }
    }
    return true;
}

}  // namespace kavo::rhi
