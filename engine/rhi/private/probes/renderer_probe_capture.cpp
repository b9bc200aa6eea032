// Reflection-probe capture (sky, grey ground and the World's meshes into the
// six faces of each active probe) and the GGX prefilter of mips 1..6.
// Blocking: every submission is waited for before the next is recorded.

#include <algorithm>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/core/log.h"
#include "engine/rhi/private/probes/probe_capture_views.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/scene/scene_draw_state.h"
#include "engine/rhi/private/scene/static_draw_batch.h"
#include "engine/rhi/private/vulkan/bindless_texture_registry.h"
#include "engine/rhi/private/vulkan/one_time_submit.h"
#include "engine/rhi/private/vulkan/vulkan_buffer.h"
#include "engine/rhi/private/vulkan/vulkan_check.h"
#include "engine/rhi/private/vulkan/vulkan_device.h"
#include "engine/rhi/private/vulkan/vulkan_pipeline.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

using vulkan::kLogCategory;

// Index into meshSlots of the mesh drawn as the ground. If that slot has no buffers of its own,
// drawGeometry turns false and the entities are left out along with the ground.
constexpr std::uint32_t kPlaneMeshSlot = 1;
constexpr std::uint32_t kPrefilterSamples = 1024;
// Texels one workgroup covers along x and y. The dispatch size in PrefilterReflectionProbes is
// derived from it, so it has to agree with the local size the shader declares.
constexpr std::uint32_t kPrefilterGroupSize = 8;

/// The sky pipeline's 96-byte push block.
struct CaptureSkyPush {
    // Inverse of the face's projection times view, recomputed for each face; it takes clip-space
    // points back to world space.
    glm::mat4 inverseVP{1.0f};
    glm::vec4 sunDirIntensity{0.0f};  // unit direction, intensity x 6
    glm::vec4 cameraPosAndPad{0.0f};  // eye, no clouds
};
// 64 + 16 + 16 bytes. The shader reads the block by byte offset, so a member added or reordered
// here needs the same change there.
static_assert(sizeof(CaptureSkyPush) == 96);

/// The prefilter shader's push block.
struct PrefilterPush {
    // 0 would be a mirror and 1 is the roughest; the value comes from the mip being written.
    float roughness = 0.0f;
    // Edge length of the mip being written, not of mip 0.
    std::uint32_t faceSize = 0;
    std::uint32_t sampleCount = 0;
    std::uint32_t probeIdx = 0;
};
static_assert(sizeof(PrefilterPush) == 16);

// Builds the push block for a flat, untextured draw: only the matrix and the colour vary. The
// ground and the entities share it, so an entity's own material has no effect on what a probe
// sees.
InstanceData FlatCapturePush(const Renderer& renderer, const glm::mat4& model, const glm::vec4& colour) {
    InstanceData push;
    push.model = model;
    push.color = colour;
    push.textureSlot = DefaultTextureSlot(renderer);
    push.metallic = 0.0f;
    push.roughness = 0.5f;
    push.lightmapSlot = 0xFFFFFFFFu;
    push.emissive = glm::vec4(0.0f);
    return push;
}

}  // namespace

// Records one entity into the face that is being rendered. It binds only the mesh buffers and
// relies on CaptureReflectionProbes having begun rendering and bound the scene pipeline and its
// sets; called elsewhere, it would draw with whatever is bound.
void Renderer::DrawProbeCaptureEntity(VkCommandBuffer cmd, const Transform& transform,
                                      const core::MeshComponent& mesh) {
    // The range check has to stand before HasOwnBuffers, because meshID is used as an array index
    // there.
    if (!mesh.visible || mesh.meshID >= kMeshSlotCount || !HasOwnBuffers(meshSlots[mesh.meshID]) || !scenePipeline) {
        return;
    }
    const auto* pipeline = static_cast<const vulkan::VulkanPipelineBase*>(scenePipeline.get());
    // Read right to left: scale in the mesh's own axes, then rotate, then move. With scale 2, no
    // rotation and position (5, 0, 0), the vertex (1, 0, 0) lands at (7, 0, 0). Another order
    // would scale or rotate the position as well.
    const glm::mat4 model = glm::translate(glm::mat4(1.0f), transform.position) * glm::mat4_cast(transform.rotation) *
                            glm::scale(glm::mat4(1.0f), transform.scale);
    const InstanceData push = FlatCapturePush(*this, model, glm::vec4(0.7f, 0.7f, 0.7f, 1.0f));
    // Replaces the constants left by the ground or the previous entity; the stage flags and offset
    // match the ground's push, as both go through the same layout.
    vkCmdPushConstants(cmd, pipeline->GetLayout(), VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                       sizeof(push), &push);
    const MeshSlot& slot = meshSlots[mesh.meshID];
    BindOwnMeshBuffers(cmd, slot);
    vkCmdDrawIndexed(cmd, slot.indexCount, 1, 0, 0, 0);
}

// Renders each active probe's surroundings and then prefilters them, stalling the calling thread
// throughout. When every recording starts, 4 probes cost 27 submissions: one to prepare, 24 faces,
// one to finish and one for the prefilter. Settings and camera state are borrowed on the way, so
// an early return added after that point must restore them.
void Renderer::CaptureReflectionProbes() {
    ReflectionProbeObjects& probes = vk->probes;
    // Leaves before any state is touched, so there is nothing to put back.
    if (!device || probes.cubeArray.image == VK_NULL_HANDLE || !skyPipeline) {
        return;
    }
    // 1. The World's probes first; the uniforms written per face select the
    // sky view, so the probes being drawn are never sampled. The camera
    // state the faces overwrite is the frame's, and comes back afterwards.
    SyncReflectionProbes();
    const bool probesOn = settings.reflectionProbe;
    settings.reflectionProbe = false;
    const glm::vec2 frameJitter = taaJitter;
    const glm::mat4 frameViewProj = lastViewProj;
    const glm::vec3 frameCamera = lastCameraPosition;
    // Jitter is a sub-pixel offset meant to be averaged over successive frames; a face is drawn
    // once, so it would only shift the image.
    taaJitter = glm::vec2(0.0f);

    // The frame before this one may still be drawing with the probe images
    // and the cascades this capture rewrites.
    vulkan::CheckVk(vkQueueWaitIdle(device->GetGraphicsQueue()));

    // A count of 0 still captures one probe, and anything above the maximum is cut to it, which
    // keeps p * 6 + f within the image's layers.
    const std::uint32_t count = std::clamp(settings.reflectionProbeCount, 1u, kMaxReflectionProbes);
    // Mip 0 of every layer, inactive probes included, so that the whole array shares one layout
    // when the prefilter transitions it. Layers run probe by probe, six faces each.
    const VkImageSubresourceRange faceRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, kMaxReflectionProbes * 6};

    // 2-3. Preparation: attachments writable, the cascades cleared (the
    // capture sees no sun shadow) unless they hold nothing else already (at
    // start-up CreateShadowMaps has just cleared them: 64 MB not cleared
    // twice), the sky view filled for the current sun.
    const bool clearCascades = !probes.cascadesHoldClear;
    {
        vulkan::OneTimeSubmit oneShot(*device);
        if (oneShot.IsRecording()) {
            const VkCommandBuffer cmd = oneShot.Get();
            RecordImageTransition(cmd, probes.cubeArray.image, faceRange, VK_IMAGE_LAYOUT_UNDEFINED,
                                  VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, 0, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                                  VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
            // One depth image serves all faces: they are drawn strictly one after another and each
            // begins by clearing it.
            if (probes.captureDepth.image != VK_NULL_HANDLE) {
                RecordImageTransition(cmd, probes.captureDepth.image, {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1},
                                      VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, 0,
                                      VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                                      VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT);
            }
            for (const OwnedImage& cascade : vk->shadowCascades) {
                if (!clearCascades || cascade.image == VK_NULL_HANDLE) {
                    continue;
                }
                const VkImageSubresourceRange depthRange{VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1};
                // UNDEFINED lets the driver drop the old depths, which is fine because the clear
                // overwrites the whole image.
                RecordImageTransition(cmd, cascade.image, depthRange, VK_IMAGE_LAYOUT_UNDEFINED,
                                      VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT,
                                      VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
                // 1.0 is the far end of the depth range, so no stored occluder lies in front of a
                // surface and everything counts as lit.
                const VkClearDepthStencilValue clear{1.0f, 0};
                vkCmdClearDepthStencilImage(cmd, cascade.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &clear, 1,
                                            &depthRange);
                RecordImageTransition(cmd, cascade.image, depthRange, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                      VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                                      VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                                      VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
            }
            // At start-up no frame has computed the sky view yet.
            RecordSkyViewUpdate(cmd);
            oneShot.SubmitAndWait();
            // Set only after the wait, and only if recording began, so a submission that never
            // started does not mark the cascades as cleared.
            probes.cascadesHoldClear = true;
        }
    }

    // 4-5. Sky constants and the 90-degree projection.
    const float sunLength = glm::length(sunDirection);
    // The length test avoids dividing by zero, which would spread NaN through the sky; a zero
    // vector becomes straight up. For example (0, 3, 4) has length 5 and gives (0, 0.6, 0.8).
    const glm::vec3 sun = sunLength > 0.0f ? sunDirection / sunLength : glm::vec3(0.0f, 1.0f, 0.0f);
    const glm::vec4 sunDirIntensity(sun, sunIntensity * 6.0f);
    // At 90 degrees the six views meet exactly at the cube's edges, with no gap or overlap, so one
    // projection serves every face.
    const glm::mat4 projection = MakeProbeCaptureProjection();

    // 6. Geometry needs the scene pipeline, this slot's scene set and the plane.
    const bool drawGeometry = scenePipeline && vk->sceneSets[frameIndex] != VK_NULL_HANDLE &&
                              HasOwnBuffers(meshSlots[kPlaneMeshSlot]);
    // The array position is the set number in the scene pipeline's layout: textures, scene
    // uniforms, shadows, sky. The scene set belongs to the current frame slot and is the same for
    // all faces, which is why their uniforms cannot be prepared together.
    VkDescriptorSet sceneSets[4] = {VK_NULL_HANDLE, vk->sceneSets[frameIndex], vk->shadowSet,
                                    probes.captureSkySet != VK_NULL_HANDLE ? probes.captureSkySet : vk->skySet};
    // Set 0 must match the way the scene shader looks up textures. If neither source is available
    // it stays null and the bind loop passes over it.
    if (bindlessScene && bindlessRegistry) {
        sceneSets[0] = bindlessRegistry->GetDescriptorSet();
    } else if (whiteTextureId < textures.size()) {
        sceneSets[0] = textures[whiteTextureId].descriptorSet;
    }
    const auto* sky = static_cast<const vulkan::VulkanPipelineBase*>(skyPipeline.get());
    const auto* scene = drawGeometry ? static_cast<const vulkan::VulkanPipelineBase*>(scenePipeline.get()) : nullptr;

    // 7. Six faces per probe, one submission each.
    for (std::uint32_t p = 0; p < count; ++p) {
        const glm::vec3 eye = settings.reflectionProbePositions[p];
        for (std::uint32_t f = 0; f < 6; ++f) {
            const glm::mat4 viewProj = projection * MakeProbeFaceView(f, eye);
            // Written by the CPU before the face is submitted. The wait at the end of each pass
            // keeps the next face from changing these uniforms while the GPU still reads them.
            UpdateSceneUniforms(viewProj, eye);
            vulkan::OneTimeSubmit oneShot(*device);
            // Skips this face only; the remaining ones are still captured.
            if (!oneShot.IsRecording()) {
                continue;
            }
            const VkCommandBuffer cmd = oneShot.Get();
            // The pipelines write a second (normal) output; a capture has no
            // use for it, so its writes are dropped by a null attachment.
            VkRenderingAttachmentInfo colour[2]{};
            colour[0].sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
            // Same order as the image's layers: probe 2, face 3 uses view 15.
            colour[0].imageView = probes.faceViews[p * 6 + f];
            colour[0].imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
            colour[0].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
            colour[0].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
            colour[0].clearValue.color = {{0.0f, 0.0f, 0.0f, 1.0f}};
            colour[1].sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
            colour[1].imageView = VK_NULL_HANDLE;
            colour[1].imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
            colour[1].loadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
            colour[1].storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
            VkRenderingAttachmentInfo depth{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
            depth.imageView = probes.captureDepth.view;
            depth.imageLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
            depth.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
            // Depth matters only while this face is drawn, so nothing is written back.
            depth.storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
            depth.clearValue.depthStencil = {1.0f, 0};
            VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
            rendering.renderArea = {{0, 0}, {kProbeFaceSize, kProbeFaceSize}};
            rendering.layerCount = 1;
            rendering.colorAttachmentCount = 2;
            rendering.pColorAttachments = colour;
            rendering.pDepthAttachment = probes.captureDepth.view != VK_NULL_HANDLE ? &depth : nullptr;
            vkCmdBeginRendering(cmd, &rendering);
            const VkViewport viewport{0.0f, 0.0f, static_cast<float>(kProbeFaceSize),
                                      static_cast<float>(kProbeFaceSize), 0.0f, 1.0f};
            const VkRect2D scissor{{0, 0}, {kProbeFaceSize, kProbeFaceSize}};
            // Viewport and scissor are dynamic state and do not carry over between command
            // buffers, so each face sets them again.
            vkCmdSetViewport(cmd, 0, 1, &viewport);
            vkCmdSetScissor(cmd, 0, 1, &scissor);

            // Sky.
            vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, sky->GetPipeline());
            if (vk->skyDrawSet != VK_NULL_HANDLE) {
                vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, sky->GetLayout(), 0, 1, &vk->skyDrawSet,
                                        0, nullptr);
            }
            CaptureSkyPush skyPush;
            skyPush.inverseVP = glm::inverse(viewProj);
            skyPush.sunDirIntensity = sunDirIntensity;
            skyPush.cameraPosAndPad = glm::vec4(eye, 0.0f);
            vkCmdPushConstants(cmd, sky->GetLayout(), VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                               sizeof(skyPush), &skyPush);
            // One triangle without a vertex buffer; the vertex shader makes its corners from the
            // vertex index. The sky goes first so that the ground and the meshes are drawn over
            // it.
            vkCmdDraw(cmd, 3, 1, 0, 0);

            if (scene != nullptr) {
                // Ground.
                vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, scene->GetPipeline());
                for (std::uint32_t set = 0; set < 4; ++set) {
                    // A null handle is not a valid argument to the bind call, so missing sets are
                    // left out.
                    if (sceneSets[set] != VK_NULL_HANDLE) {
                        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, scene->GetLayout(), set, 1,
                                                &sceneSets[set], 0, nullptr);
                    }
                }
                // Scaled about the world origin, not about the probe: a plane vertex at (0.5, 0,
                // -0.5) lands at (50, 0, -50) for every probe.
                const InstanceData ground =
                    FlatCapturePush(*this, glm::scale(glm::mat4(1.0f), glm::vec3(100.0f, 1.0f, 100.0f)),
                                    glm::vec4(0.55f, 0.55f, 0.58f, 1.0f));
                vkCmdPushConstants(cmd, scene->GetLayout(), VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT,
                                   0, sizeof(ground), &ground);
                const MeshSlot& plane = meshSlots[kPlaneMeshSlot];
                BindOwnMeshBuffers(cmd, plane);
                vkCmdDrawIndexed(cmd, plane.indexCount, 1, 0, 0, 0);
                // Entities.
                if (sceneWorld != nullptr) {
                    sceneWorld->ForEach<Transform, core::MeshComponent>(
                        [&](EntityID, Transform& transform, core::MeshComponent& mesh) {
                            DrawProbeCaptureEntity(cmd, transform, mesh);
                        });
                }
            }
            vkCmdEndRendering(cmd);
            oneShot.SubmitAndWait();
        }
    }

    // 8. Finishing: the faces back to shader-readable.
    {
        vulkan::OneTimeSubmit oneShot(*device);
        if (oneShot.IsRecording()) {
            // Puts mip 0 in the layout the prefilter names as its starting one. The compute stage
            // is among the destinations because the prefilter reads these texels next, and if it
            // returns early the faces can still be sampled.
            RecordImageTransition(oneShot.Get(), probes.cubeArray.image, faceRange,
                                  VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                                  VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
                                  VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                                  VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
            oneShot.SubmitAndWait();
        }
    }

    // 9-10.
    PrefilterReflectionProbes();
    settings.reflectionProbe = probesOn;
    taaJitter = frameJitter;
    lastViewProj = frameViewProj;
    lastCameraPosition = frameCamera;
    core::Log(core::LogLevel::Info, kLogCategory, "Reflection probes captured ({} probes × 6 faces, {}drawing ground)",
              count, drawGeometry ? "" : "NOT ");
}

// Fills the rougher mips from the sharp faces in mip 0, recording all dispatches into one
// submission and waiting for it. It expects every mip and layer to be in the shader-read layout on
// entry and leaves them so.
void Renderer::PrefilterReflectionProbes() {
    ReflectionProbeObjects& probes = vk->probes;
    if (!device || probes.cubeArray.image == VK_NULL_HANDLE || !probes.prefilterPipeline) {
        return;
    }
    vulkan::OneTimeSubmit oneShot(*device);
    if (!oneShot.IsRecording()) {
        return;
    }
    const VkCommandBuffer cmd = oneShot.Get();
    const VkImageSubresourceRange all{VK_IMAGE_ASPECT_COLOR_BIT, 0, kProbeMipCount, 0, kMaxReflectionProbes * 6};
    // The whole chain goes to GENERAL because the shader samples mip 0 while it writes another mip
    // of the same image as storage.
    RecordImageTransition(cmd, probes.cubeArray.image, all, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                          VK_IMAGE_LAYOUT_GENERAL, VK_ACCESS_SHADER_READ_BIT,
                          VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT,
                          VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                          VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
    const auto& pipeline = *probes.prefilterPipeline;
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline.GetPipeline());
    const std::uint32_t count = std::clamp(settings.reflectionProbeCount, 1u, kMaxReflectionProbes);
    // Each dispatch reads only mip 0 and writes one other mip: no barrier
    // between them. A set that could not be allocated skips its dispatch.
    for (std::uint32_t p = 0; p < count; ++p) {
        for (std::uint32_t m = 1; m < kProbeMipCount; ++m) {
            // Sets are laid out probe by probe with one entry per mip. With 7 mips, probe 1 at mip
            // 2 uses entry 9; the mip 0 entries are not used here.
            const VkDescriptorSet set = probes.prefilterSets[p * kProbeMipCount + m];
            if (set == VK_NULL_HANDLE) {
                continue;
            }
            PrefilterPush push;
            // Spreads roughness evenly over the chain: with 7 mips, mip 3 gets 3 / 6 = 0.5 and mip
            // 6 gets 1. Code that picks a mip from a roughness has to use the same mapping.
            push.roughness = static_cast<float>(m) / static_cast<float>(kProbeMipCount - 1);
            // Each mip halves the edge, so a 128-texel face would be 16 at mip 3; the floor of 1
            // keeps the dispatch from being empty.
            push.faceSize = std::max(1u, kProbeFaceSize >> m);
            push.sampleCount = kPrefilterSamples;
            push.probeIdx = p;
            vkCmdPushConstants(cmd, pipeline.GetLayout(), VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(push), &push);
            vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline.GetLayout(), 0, 1, &set, 0,
                                    nullptr);
            // Rounds up so that edge texels are covered: 20 texels need 3 groups, and 4 texels
            // still need 1.
            const std::uint32_t groups = (push.faceSize + kPrefilterGroupSize - 1) / kPrefilterGroupSize;
            // The third dimension is the six cube faces.
            vkCmdDispatch(cmd, groups, groups, 6);
        }
    }
    // Makes the compute writes visible to fragment shaders before any later draw samples the
    // probes.
    RecordImageTransition(cmd, probes.cubeArray.image, all, VK_IMAGE_LAYOUT_GENERAL,
                          VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_SHADER_WRITE_BIT,
                          VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                          VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
    oneShot.SubmitAndWait();
}

}  // namespace kavo::rhi
