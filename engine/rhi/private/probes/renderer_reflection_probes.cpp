// The renderer's reflection probes: made at start-up into the sky set,
// captured from the renderer's pipelines, sets and World with the frame's
// camera state set aside, and synced with the World's probe components.

#include <algorithm>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/private/brdf/brdf_lut.h"
#include "engine/rhi/private/probes/effect_set_layout.h"
#include "engine/rhi/private/probes/reflection_probes.h"
#include "engine/rhi/private/raytracing/rt_visibility.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/scene/scene_draw_state.h"
#include "engine/rhi/private/scene/scene_pipelines.h"
#include "engine/rhi/private/shadows/shadow_maps.h"
#include "engine/rhi/private/sky/atmosphere_tables.h"
#include "engine/rhi/private/sky/sky_pass.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/resources/bindless_texture_registry.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

// Where the scene shader reads the probes in the sky set.
constexpr std::uint32_t kProbeSkySetBinding = 1;
// The mesh slot of the unit plane the capture's ground is drawn with.
constexpr std::uint32_t kCaptureGroundSlot = 1;

}  // namespace

bool Renderer::CreateReflectionProbes() {
    if (!device) {
        return false;
    }
    ProbeSkySetInputs skyInputs;
    skyInputs.skySet = vk->skySet;
    skyInputs.effectBindings = &vk->skySetEffectBindings;
    skyInputs.skySetLayout = vk->skySetLayout;
    skyInputs.skyViewLut = atmosphere->SkyViewLut().view;
    skyInputs.brdfView = brdfLut->Image().view;
    skyInputs.brdfSampler = brdfLut->Sampler();
    skyInputs.aoView = rtVisibility->AO().image.image.view;
    skyInputs.aoSampler = rtVisibility->AO().sampler;
    // The atmosphere tables that were never filled go to the read layout
    // with the probes, so their next update starts from it.
    skyInputs.recordFirstUseTransitions = [this](VkCommandBuffer cmd) { atmosphere->RecordFirstUseTransitions(cmd); };
    return reflectionProbes->Create(
        *device, FindShaderCode("reflection_prefilter.comp"),
        [this](VkDescriptorSetLayout layout) { return AllocateEffectDescriptorSet(*vk, layout); }, skyInputs);
}

void Renderer::CaptureReflectionProbes() {
    if (!device || reflectionProbes->CubeArray().image == VK_NULL_HANDLE || sky->Pipeline() == nullptr) {
        return;
    }
    // The World's probes first; the uniforms written per face select the sky
    // view, so the probes being drawn are never sampled. The camera state the
    // faces overwrite is the frame's, and comes back afterwards.
    SyncReflectionProbes();
    const bool probesOn = settings.reflectionProbe;
    settings.reflectionProbe = false;
    const glm::vec2 frameJitter = taaJitter;
    const glm::mat4 frameViewProj = lastViewProj;
    const glm::vec3 frameCamera = lastCameraPosition;
    taaJitter = glm::vec2(0.0f);

    ProbeCaptureInputs inputs;
    inputs.count = std::clamp(settings.reflectionProbeCount, 1u, kMaxReflectionProbes);
    inputs.positions = settings.reflectionProbePositions;
    inputs.sunDirection = sunDirection;
    inputs.sunIntensity = sunIntensity;
    inputs.shadowCascades = shadows->Cascades();
    inputs.skyPipeline = static_cast<const vulkan::VulkanPipelineBase*>(sky->Pipeline());
    inputs.skyDrawSet = atmosphere->SkyDrawSet();
    // Geometry needs the scene pipeline, this slot's scene set and the plane.
    const bool drawGeometry = scenePipelines->Scene() != nullptr && vk->sceneSets[frameIndex] != VK_NULL_HANDLE &&
                              HasOwnBuffers(meshes->Slots()[kCaptureGroundSlot]);
    if (drawGeometry) {
        inputs.scenePipeline = static_cast<const vulkan::VulkanPipelineBase*>(scenePipelines->Scene());
    }
    inputs.sceneSets = {VK_NULL_HANDLE, vk->sceneSets[frameIndex], shadows->Set(), vk->skySet};
    if (scenePipelines->Bindless() && textureTable->Bindless()) {
        inputs.sceneSets[0] = textureTable->BindlessSet();
    } else {
        inputs.sceneSets[0] = textureTable->SetOf(textureTable->WhiteId());
    }
    inputs.groundPlane = &meshes->Slots()[kCaptureGroundSlot];
    inputs.defaultTextureSlot = DefaultTextureSlot(*this);
    if (drawGeometry && sceneWorld != nullptr) {
        sceneWorld->ForEach<Transform, core::MeshComponent>([&](EntityID, Transform& transform,
                                                                core::MeshComponent& mesh) {
            if (!mesh.visible || mesh.meshID >= kMeshSlotCount || !HasOwnBuffers(meshes->Slots()[mesh.meshID])) {
                return;
            }
            const glm::mat4 model = glm::translate(glm::mat4(1.0f), transform.position) *
                                    glm::mat4_cast(transform.rotation) * glm::scale(glm::mat4(1.0f), transform.scale);
            inputs.meshes.push_back({model, &meshes->Slots()[mesh.meshID]});
        });
    }
    inputs.recordSkyViewUpdate = [this](VkCommandBuffer cmd) {
        atmosphere->RecordSkyView(cmd, sunDirection, sunIntensity, device->GetCaps().rayTracing);
    };
    inputs.updateSceneUniforms = [this](const glm::mat4& viewProj, const glm::vec3& eye) {
        UpdateSceneUniforms(viewProj, eye);
    };
    reflectionProbes->Capture(*device, inputs);

    settings.reflectionProbe = probesOn;
    taaJitter = frameJitter;
    lastViewProj = frameViewProj;
    lastCameraPosition = frameCamera;
}

void Renderer::PrefilterReflectionProbes() {
    if (!device) {
        return;
    }
    reflectionProbes->Prefilter(*device, std::clamp(settings.reflectionProbeCount, 1u, kMaxReflectionProbes));
}

void Renderer::PrefilterCapturedReflectionProbes() {
    if (!device) {
        return;
    }
    reflectionProbes->PrefilterCaptured(*device);
}

void Renderer::SyncReflectionProbes() {
    if (sceneWorld == nullptr) {
        return;
    }
    if (reflectionProbes->SyncWithWorld(*sceneWorld, settings)) {
        settings.reflectionProbeRefresh = true;
    }
}

void Renderer::DestroyReflectionProbes() {
    if (!device) {
        return;
    }
    reflectionProbes->Destroy(device->GetDevice());
    vk->skySetEffectBindings &= ~(1u << kProbeSkySetBinding);
}

bool Renderer::CaptureProbeFaceToPNG(std::uint32_t probe, std::uint32_t face, const std::string& path) {
    return reflectionProbes->DumpFace(device.get(), probe, face, path);
}

}  // namespace kavo::rhi
