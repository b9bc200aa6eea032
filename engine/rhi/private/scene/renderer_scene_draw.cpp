// The frame's scene draw: the debug gizmos queued before drawing, the scene
// uniforms, the passes that run outside the scene scope, then the scene scope
// with the static batch, sky and grounds, skinned meshes, highlight, debug
// lines and wireframes. Later features record at the marked places.

#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include "engine/core/components/gameplay_components.h"
#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/core/log.h"
#include "engine/rhi/mesh_slot.h"
#include "engine/rhi/private/frame/renderer_pass_contexts.h"
#include "engine/rhi/private/frame/scoped_gpu_zone.h"
#include "engine/rhi/private/frame/taa_jitter.h"
#include "engine/rhi/private/meshlets/meshlet_renderer.h"
#include "engine/rhi/private/meshlets/renderer_meshlet_inputs.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/scene/debug_line_geometry.h"
#include "engine/rhi/private/scene/ground_plane.h"
#include "engine/rhi/private/scene/scene_draw_state.h"
#include "engine/rhi/private/scene/scene_pipelines.h"
#include "engine/rhi/private/scene/static_batch_recorder.h"
#include "engine/rhi/private/shadows/renderer_shadow_inputs.h"
#include "engine/rhi/private/shadows/shadow_maps.h"
#include "engine/rhi/private/sky/atmosphere_tables.h"
#include "engine/rhi/private/sky/sky_pass.h"
#include "engine/rhi/private/temporal/temporal_aa.h"
#include "engine/rhi/private/terrain/renderer_terrain.h"
#include "engine/rhi/private/terrain/terrain_renderer.h"
#include "engine/rhi/private/vrs/vrs_rate_image.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;
using vulkan::kLogCategory;


/// The sky pipeline's push block (96 bytes, vertex and fragment stages).
struct SkyPushConstants {
    // Inverse of the jittered view-projection, filled in by DrawScene.
    glm::mat4 inverseVP{1.0f};
    glm::vec4 sunDirIntensity{0.0f};  // unit direction, intensity x 6
    glm::vec4 cameraPosAndPad{0.0f};  // camera position, cloud coverage
};
// One mat4 of 64 bytes and two vec4 of 16 make 96. A change of layout here must be matched by the
// shader's push block.
static_assert(sizeof(SkyPushConstants) == 96);

// The depth aspect of one mip level and one layer, shared by both depth transitions in DrawScene
// so that they cover the same part of the image.
const VkImageSubresourceRange kDepthRange{VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1};

// Adds two real entities to the caller's world, so they go through the same passes as its other
// meshes. The ground is the unit plane scaled to 20 x 20, and the caster is the unit box centred
// at y = 1, so it hangs from 0.5 to 1.5 above the ground and its shadow is detached from it.
void SpawnSpotLightTestScene(core::World& world) {
    const EntityID ground = world.CreateEntity();
    Transform groundTransform;
    groundTransform.scale = glm::vec3(20.0f, 1.0f, 20.0f);
    world.AddComponent(ground, groundTransform);
    world.AddComponent(ground, core::MeshComponent{1, 0, true, true});
    const EntityID caster = world.CreateEntity();
    Transform casterTransform;
    casterTransform.position = glm::vec3(0.0f, 1.0f, 0.0f);
    world.AddComponent(caster, casterTransform);
    world.AddComponent(caster, core::MeshComponent{0, 0, true, true});
}

// The light sits at (3, 7, 3) and aims at the origin, about 8.2 units away and well inside its
// range of 50. Its axis crosses y = 1 near (0.43, 1, 0.43), which is inside the caster box.
SpotLightEntry SpotLightTestLight() {
    SpotLightEntry light;
    light.position = glm::vec3(3.0f, 7.0f, 3.0f);
    light.direction = glm::normalize(glm::vec3(-3.0f, -7.0f, -3.0f));
    light.color = glm::vec3(1.0f);
    light.intensity = 8.0f;
    light.innerConeAngle = 25.0f;
    light.outerConeAngle = 42.0f;
    light.range = 50.0f;
    light.castShadows = true;
    return light;
}

}  // namespace

// Records one frame in a fixed order. Debug lines are queued and the matrices settled first,
// because the uniforms take them; then BeginFrame's scope is closed for the passes that cannot run
// inside it, and a new scope is opened for the visible draws. The preview mesh takes a short way
// out in between. On both full paths a rendering scope is left open, which EndFrame relies on.
void Renderer::DrawScene(core::World& world, const glm::mat4& viewProj, const glm::vec3& cameraPos,
                         EntityID highlight) {
    // This test comes before the gizmos are queued, so calls without a begun frame do not pile up
    // lines in debugLines.
    if (!frameSlots.begun) {
        return;
    }
    if (settings.spotlightTest) {
        // The flag limits the spawn to one time, since this function runs every frame and would
        // otherwise add two entities each time.
        if (!spotLightTestSpawned) {
            SpawnSpotLightTestScene(world);
            spotLightTestSpawned = true;
            Log(LogLevel::Info, kLogCategory, "r.spotlight.test - spawned ground + cube caster");
        }
        // The test light replaces the whole list on each frame, so other spot lights have no
        // effect while the setting is on.
        spotLights.assign(1, SpotLightTestLight());
    }
    if (settings.debugFrustum) {
        // The frozen matrix is drawn rather than viewProj, so the camera can move away and look at
        // the frustum from outside.
        AppendFrustumLines(settings.frozenFrustum, glm::vec4(1.0f, 0.95f, 0.2f, 1.0f), debugLines);
    }
    if (settings.reflectionProbeGizmo) {
        world.ForEach<Transform, core::ReflectionProbe>(
            [this](EntityID, Transform& transform, core::ReflectionProbe& probe) {
                AppendReflectionProbeGizmo(transform.position, probe.influenceRadius, probe.enabled, debugLines);
            });
    }
    currentViewProj = viewProj;
    sceneWorld = &world;

    // Only what the scene pass draws is jittered (UpdateSceneUniforms applies
    // taaJitter to the drawing matrix, the sky below its inverse); the
    // cascade fit, culling and the temporal passes read the unjittered matrix.
    const TaaJitterStep jitterStep =
        NextTaaJitter(settings.taa, taa->Ready(), renderWidth, renderHeight, taa->JitterIndex());
    // The next index is stored for the following frame, while this frame keeps the jitter of the
    // step just taken.
    taa->SetJitterIndex(jitterStep.nextIndex);
    taaJitter = jitterStep.jitter;
    // The virtual shadow levels follow this frame's camera: the uniforms and
    // the pass below use the same matrices.
    UpdateVSMLevelMatrices(cameraPos);
    // So do the cascades: fitted before the uniforms take them, the first
    // frame after a camera cut samples this frame's maps with this frame's
    // matrices rather than the previous view's.
    if (sunCastsShadows && shadows->FitCascades(MakeCascadeFit(*this, viewProj))) {
        shadows->HandOverCascades(sceneEffects);
    }
    UpdateSceneUniforms(viewProj, cameraPos);

    const VkCommandBuffer cmd = CurrentCommandBuffer(*this);
    // The preview draws a single mesh at the origin inside the scope that is already open, and
    // skips the shadow, visibility and sky passes entirely. Debug lines are still drawn and
    // cleared here, because the usual place further down is not reached.
    if (previewMeshEnabled) {
        if (previewMeshId < kMeshSlotCount) {
            DrawMesh(previewMeshId, glm::mat4(1.0f), previewMeshColor);
        }
        if (!debugLines.empty()) {
            DrawDebugLines(debugLines.data(), static_cast<std::uint32_t>(debugLines.size()));
            debugLines.clear();
        }
        return;  // the scope BeginFrame opened stays open for EndFrame
    }

    // The clears of BeginFrame's scope take effect; the passes below sample depth.
    vkCmdEndRendering(cmd);
    if (vk->depth.image != VK_NULL_HANDLE) {
        // The source stage is late fragment tests, where depth writes finish, and the destination
        // is compute. A pass added to this stretch that reads depth in another stage would need
        // that stage in the barrier as well.
        RecordImageTransition(cmd, vk->depth.image, kDepthRange, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
                              VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL,
                              VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
                              VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
    }
    {
        // This zone encloses the smaller ones below. Each pass has its own block so that its zone
        // object is destroyed before the next is constructed.
        ScopedGPUZone shadowsAndGi(*this, "Shadows+GI");
        shadows->BeginFrame();
        {
            ScopedGPUZone zone(*this, "ShadowCSM");
            RenderShadowPass(world);
        }
        {
            ScopedGPUZone zone(*this, "ShadowVSM");
            RenderVSMPass(world);
        }
        {
            ScopedGPUZone zone(*this, "ShadowSpotPoint");
            RenderSpotShadowPass(world);
            RenderPointShadowPass(world);
        }
        {
            ScopedGPUZone zone(*this, "AuroraSDF");
            DispatchAuroraGlobalSDF(world);
        }
        {
            ScopedGPUZone zone(*this, "AuroraProbes");
            DispatchAuroraScreenProbes();
            DispatchAuroraProbeUpsample();
        }
        {
            ScopedGPUZone zone(*this, "SurfaceCache");
            BakeSurfaceCache();
        }
    }
    {
        ScopedGPUZone zone(*this, "TLAS");
        BuildTLAS(world);
    }
    {
        ScopedGPUZone zone(*this, "VisBuffer");
        // Runs while depth is still in its read-only layout and no scene scope is open; the
        // matching RecordResolve call comes near the end of the function.
        meshlets->RecordVisibility(*device, MeshletFrameOf(*this), MeshletSlotsOf(*this), MeshletGatherInputsOf(*this),
                                   settings, &world);
    }
    if (vk->depth.image != VK_NULL_HANDLE) {
        // Undoes the transition above under the same condition. Depth must be back in the
        // attachment layout before BeginSceneScope, as the scene draws test and write it.
        RecordImageTransition(cmd, vk->depth.image, kDepthRange, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL,
                              VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, VK_ACCESS_SHADER_READ_BIT,
                              VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                              VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT);
    }
    // A rendering scope takes its attachments when it begins, so the rate image is prepared first.
    // The result is ignored, and a failure does not stop the frame.
    if (settings.vrsEnable) {
        (void)EnsureVRSRateImage(*this);
    }
    BeginSceneScope(*this, cmd);

    ScopedGPUZone sceneZone(*this, "Scene");
    // The batch hands back the skinned entries it met instead of drawing them here; they are kept
    // until DrawSkinnedQueue below.
    const std::vector<SkinnedDrawEntry> skinned = RecordStaticBatch(*this, world);
    {
        ScopedGPUZone zone(*this, "Sky+Ground");
        // The sky writes the HDR and normal formats; without both targets the
        // scope's attachments would not match its pipeline.
        const bool skyTargets = vk->hdr.view != VK_NULL_HANDLE && vk->normal.view != VK_NULL_HANDLE;
        if (sky->Pipeline() != nullptr && settings.sky && skyTargets) {
            const auto* skyPipeline = static_cast<const vulkan::VulkanPipelineBase*>(sky->Pipeline());
            vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, skyPipeline->GetPipeline());
            const VkDescriptorSet skyDrawSet = atmosphere->SkyDrawSet();
            if (skyDrawSet != VK_NULL_HANDLE) {
                vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, skyPipeline->GetLayout(), 0, 1,
                                        &skyDrawSet, 0, nullptr);
            }
            SkyPushConstants push;
            // The sky belongs to the jittered scene pass: its rays follow the
            // same sub-pixel offset as the geometry in front of it.
            push.inverseVP = glm::inverse(JitterViewProjection(lastViewProj, taaJitter));
            const float length = glm::length(sunDirection);
            // A zero sun direction would divide by zero, so straight up is used instead. Otherwise
            // the vector is normalised: (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8).
            const glm::vec3 sun = length > 0.0f ? sunDirection / length : glm::vec3(0.0f, 1.0f, 0.0f);
            // The factor of 6 is applied on the CPU, so an intensity of 1.5 reaches the shader as
            // 9.
            push.sunDirIntensity = glm::vec4(sun, sunIntensity * 6.0f);
            push.cameraPosAndPad = glm::vec4(lastCameraPosition, settings.clouds);
            vkCmdPushConstants(cmd, skyPipeline->GetLayout(), VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT,
                               0, sizeof(push), &push);
            // Three vertices are drawn and this block binds no vertex buffer, so the sky needs
            // nothing from the mesh slots.
            vkCmdDraw(cmd, 3, 1, 0, 0);
        }
        if (settings.groundPlane) {
            DrawMesh(kGroundPlaneMeshSlot, GroundPlaneModel(), kGroundPlaneColour);
        }
        if (settings.debugGround) {
            // The plane is scaled first and then lifted by 0.01, so it lies just above the default
            // ground at y = 0 and the two do not fight for the same depth when both settings are
            // on.
            const glm::mat4 model = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.01f, 0.0f)),
                                               glm::vec3(50.0f, 1.0f, 50.0f));
            DrawMesh(1, model, glm::vec4(0.75f, 0.78f, 0.82f, 1.0f));
        }
    }
    {
        ScopedGPUZone zone(*this, "SkinnedDraws");
        DrawSkinnedQueue(*this, skinned);
        DrawDigitalHumanDemo(world, viewProj);
    }
    {
        ScopedGPUZone zone(*this, "Decals+Debug");
        // The handle may be null, or its entity may have been destroyed or lost a component since
        // it was chosen. These tests must precede the GetComponent calls, whose results are
        // dereferenced directly.
        if (!highlight.IsNull() && world.IsAlive(highlight) && world.HasComponent<Transform>(highlight) &&
            world.HasComponent<core::MeshComponent>(highlight)) {
            const core::MeshComponent& mesh = *world.GetComponent<core::MeshComponent>(highlight);
            if (mesh.visible) {
                glm::mat4 model = world.GetComponent<Transform>(highlight)->GetLocalMatrix();
                // Only the three axis columns grow; column 3 holds the position and is left alone,
                // so the copy swells around the mesh's own origin. An edge of length 2 becomes
                // 2.1, which puts the shell of a centred box just outside the original surface.
                for (int column = 0; column < 3; ++column) {
                    model[column] *= 1.05f;
                }
                DrawMesh(mesh.meshID, model, glm::vec4(0.2f, 0.8f, 1.0f, 1.0f));
            }
        }
        DrawDecals();
        if (!debugLines.empty()) {
            DrawDebugLines(debugLines.data(), static_cast<std::uint32_t>(debugLines.size()));
            // The gizmos are queued anew on each frame, so the list must be emptied even when
            // DrawDebugLines drew nothing. Left uncleared, the 12 frustum lines alone would pass
            // the limit of 2048 after 171 frames.
            debugLines.clear();
        }
        if (settings.wireframe && scenePipelines->Wireframe() != nullptr) {
            world.ForEach<Transform, core::MeshComponent>(
                [this](EntityID, Transform& transform, core::MeshComponent& mesh) {
                    DrawEntityWireframe(transform, mesh);
                });
        }
    }
    {
        ScopedGPUZone zone(*this, "MeshletResolve");
        // The frame description is built once and shared by the resolve and the cube demo. Both
        // are also handed the HDR, normal and depth targets that they work with.
        const MeshletFrame frame = MeshletFrameOf(*this);
        meshlets->RecordResolve(*device, frame, MeshletSlotsOf(*this), MeshletSceneSetsOf(*this), HdrFrameTarget(*this),
                                NormalFrameTarget(*this), DepthFrameTarget(*this), settings);
        meshlets->RecordCubeDemo(*device, frame, HdrFrameTarget(*this), NormalFrameTarget(*this),
                                 DepthFrameTarget(*this), settings.meshShaderDemo);
    }
    if (settings.terrainTestEnabled) {
        ScopedGPUZone zone(*this, "TerrainTest");
        if (!settings.terrainTestBuilt) {
            BuildTerrainTestLandscape(*this);
        }
        // An empty terrain mesh has nothing to draw, so the call is skipped.
        if (!terrain->Mesh().vertices.empty()) {
            DrawTerrain(*this, glm::mat4(1.0f));
        }
    }
    // The scope stays open for EndFrame.
}

// Draws one mesh slot with the lit scene pipeline. It binds everything it needs on each call, so
// callers may mix it freely with other pipelines, at the cost of a full rebind per mesh;
// DrawDecals pays that for each record.
void Renderer::DrawMesh(std::uint32_t meshId, const glm::mat4& model, const glm::vec4& colour) {
    // The range test has to come first, because the next test indexes the slot array with meshId.
    // A bad id or a slot without its own buffers draws nothing.
    if (meshId >= kMeshSlotCount || !HasOwnBuffers(meshes->Slots()[meshId]) || !scenePipelines->Scene()) {
        return;
    }
    const MeshSlot& slot = meshes->Slots()[meshId];
    const auto* pipeline = static_cast<const vulkan::VulkanPipelineBase*>(scenePipelines->Scene());
    const VkCommandBuffer cmd = CurrentCommandBuffer(*this);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->GetPipeline());
    BindOwnMeshBuffers(cmd, slot);
    BindSceneDescriptorSets(*this, cmd, pipeline->GetLayout());
    const ScenePushConstants push = MakeScenePush(*this, model, colour);
    vkCmdPushConstants(cmd, pipeline->GetLayout(), VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                       sizeof(push), &push);
    vkCmdDrawIndexed(cmd, slot.indexCount, 1, 0, 0, 0);
}

// Counterpart of DrawMesh for a whole entity: it uses the wireframe pipeline, a fixed green and
// the entity's local matrix, and it leaves out meshes marked as not visible.
void Renderer::DrawEntityWireframe(const Transform& transform, const core::MeshComponent& mesh) {
    if (!mesh.visible || mesh.meshID >= kMeshSlotCount || !HasOwnBuffers(meshes->Slots()[mesh.meshID]) ||
        !scenePipelines->Wireframe()) {
        return;
    }
    const MeshSlot& slot = meshes->Slots()[mesh.meshID];
    const auto* pipeline = static_cast<const vulkan::VulkanPipelineBase*>(scenePipelines->Wireframe());
    const VkCommandBuffer cmd = CurrentCommandBuffer(*this);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->GetPipeline());
    BindOwnMeshBuffers(cmd, slot);
    BindSceneDescriptorSets(*this, cmd, pipeline->GetLayout());
    const ScenePushConstants push = MakeScenePush(*this, transform.GetLocalMatrix(), glm::vec4(0.0f, 1.0f, 0.0f, 1.0f));
    vkCmdPushConstants(cmd, pipeline->GetLayout(), VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                       sizeof(push), &push);
    vkCmdDrawIndexed(cmd, slot.indexCount, 1, 0, 0, 0);
}

// Gathers the inputs for SelectMeshLodSlot: the entity's MeshLOD, or null if it has none, its
// position, the last camera position and the render height. The field of view is a constant, not
// read from the camera's matrix.
std::uint32_t Renderer::SelectMeshLOD(core::World& world, EntityID entity, std::uint32_t baseMeshId,
                                      const Transform& transform) {
    const core::MeshLOD* lod = world.HasComponent<core::MeshLOD>(entity) ? world.GetComponent<core::MeshLOD>(entity)
                                                                         : nullptr;
    return SelectMeshLodSlot(lod, baseMeshId, transform.position, lastCameraPosition, static_cast<float>(renderHeight),
                             kLodFieldOfView);
}

std::int32_t Renderer::GetLightmapSlot() const {
    // The id is tested while still signed: -1 cast to unsigned would become 4294967295 and be
    // taken for a real texture id. The function itself returns -1 for no lightmap.
    if (!settings.lightmapEnabled || lightmapTextureId < 0) {
        return -1;
    }
    return GetTextureBindlessSlot(static_cast<std::uint32_t>(lightmapTextureId));
}

// Describes each static-batch slot, then lets FormatCullStats combine those descriptions with the
// counts into two lines of text.
void Renderer::LogCullStats(const std::array<std::uint32_t, 569>& counts, bool allInMegabuffer) {
    std::array<StaticDrawSlot, kStaticBatchSlotCount> slots{};
    for (std::uint32_t i = 0; i < kStaticBatchSlotCount; ++i) {
        slots[i] = DescribeSlot(meshes->Slots()[i]);
    }
    const std::array<std::string, 2> lines = FormatCullStats(counts, slots, allInMegabuffer);
    // The text is passed as an argument to "{}", so braces inside it are not read as format
    // fields.
    Log(LogLevel::Info, kLogCategory, "{}", lines[0]);
    Log(LogLevel::Info, kLogCategory, "{}", lines[1]);
}

}  // namespace kavo::rhi
