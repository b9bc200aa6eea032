// Reflection-probe capture (sky, grey ground and the World's meshes into the
// six faces of each active probe) and the GGX prefilter of mips 1..6, which
// waits until the mips are read. Blocking: every submission is waited for
// before the next is recorded.

#include "engine/rhi/private/probes/reflection_probes.h"

#include <algorithm>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include "engine/core/log.h"
#include "engine/rhi/mesh_slot.h"
#include "engine/rhi/private/probes/probe_capture_views.h"
#include "engine/rhi/private/scene/scene_draw_state.h"
#include "engine/rhi/private/scene/static_draw_batch.h"
#include "engine/rhi/private/vulkan/commands/one_time_submit.h"
#include "engine/rhi/private/vulkan/commands/viewport_scissor.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"

namespace kavo::rhi {
namespace {

using vulkan::kLogCategory;

constexpr std::uint32_t kPrefilterSamples = 1024;
constexpr std::uint32_t kPrefilterGroupSize = 8;

/// The sky pipeline's 96-byte push block.
struct CaptureSkyPush {
    glm::mat4 inverseVP{1.0f};
    glm::vec4 sunDirIntensity{0.0f};  // unit direction, intensity x 6
    glm::vec4 cameraPosAndPad{0.0f};  // eye, no clouds
};
static_assert(sizeof(CaptureSkyPush) == 96);

/// The prefilter shader's push block.
struct PrefilterPush {
    float roughness = 0.0f;
    std::uint32_t faceSize = 0;
    std::uint32_t sampleCount = 0;
    std::uint32_t probeIdx = 0;
};
static_assert(sizeof(PrefilterPush) == 16);

InstanceData FlatCapturePush(std::uint32_t textureSlot, const glm::mat4& model, const glm::vec4& colour) {
    InstanceData push;
    push.model = model;
    push.color = colour;
    push.textureSlot = textureSlot;
    push.metallic = 0.0f;
    push.roughness = 0.5f;
    push.lightmapSlot = 0xFFFFFFFFu;
    push.emissive = glm::vec4(0.0f);
    return push;
}

}  // namespace

void ReflectionProbes::DrawCaptureMesh(VkCommandBuffer cmd, const vulkan::VulkanPipelineBase& scene,
                                       const ProbeCaptureMesh& mesh, std::uint32_t textureSlot) {
    const InstanceData push = FlatCapturePush(textureSlot, mesh.model, glm::vec4(0.7f, 0.7f, 0.7f, 1.0f));
    vkCmdPushConstants(cmd, scene.GetLayout(), VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                       sizeof(push), &push);
    BindOwnMeshBuffers(cmd, *mesh.slot);
    vkCmdDrawIndexed(cmd, mesh.slot->indexCount, 1, 0, 0, 0);
}

void ReflectionProbes::Capture(vulkan::VulkanDevice& device, const ProbeCaptureInputs& inputs) {
    if (m_cubeArray.image == VK_NULL_HANDLE || inputs.skyPipeline == nullptr) {
        return;
    }
    // 1. The renderer synced the World's probes and set the frame's camera
    // state aside. The frame before this one may still be drawing with the
    // probe images and the cascades this capture rewrites.
    vulkan::CheckVk(vkQueueWaitIdle(device.GetGraphicsQueue()));

    const std::uint32_t count = inputs.count;
    const VkImageSubresourceRange faceRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, kMaxReflectionProbes * 6};

    // 2-3. Preparation: attachments writable, the cascades cleared (the
    // capture sees no sun shadow) unless they hold nothing else already (at
    // start-up CreateShadowMaps has just cleared them: 64 MB not cleared
    // twice), the sky view filled for the current sun.
    const bool clearCascades = !m_cascadesHoldClear;
    {
        vulkan::OneTimeSubmit oneShot(device);
        if (oneShot.IsRecording()) {
            const VkCommandBuffer cmd = oneShot.Get();
            RecordImageTransition(cmd, m_cubeArray.image, faceRange, VK_IMAGE_LAYOUT_UNDEFINED,
                                  VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, 0, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                                  VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
            if (m_captureDepth.image != VK_NULL_HANDLE) {
                RecordImageTransition(cmd, m_captureDepth.image, {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1},
                                      VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, 0,
                                      VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                                      VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT);
            }
            for (const OwnedImage& cascade : inputs.shadowCascades) {
                if (!clearCascades || cascade.image == VK_NULL_HANDLE) {
                    continue;
                }
                const VkImageSubresourceRange depthRange{VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1};
                RecordImageTransition(cmd, cascade.image, depthRange, VK_IMAGE_LAYOUT_UNDEFINED,
                                      VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT,
                                      VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
                const VkClearDepthStencilValue clear{1.0f, 0};
                vkCmdClearDepthStencilImage(cmd, cascade.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &clear, 1,
                                            &depthRange);
                RecordImageTransition(cmd, cascade.image, depthRange, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                      VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                                      VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                                      VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
            }
            // At start-up no frame has computed the sky view yet.
            if (inputs.recordSkyViewUpdate) {
                inputs.recordSkyViewUpdate(cmd);
            }
            oneShot.SubmitAndWait();
            m_cascadesHoldClear = true;
        }
    }

    // 4-5. Sky constants and the 90-degree projection.
    const float sunLength = glm::length(inputs.sunDirection);
    const glm::vec3 sun = sunLength > 0.0f ? inputs.sunDirection / sunLength : glm::vec3(0.0f, 1.0f, 0.0f);
    const glm::vec4 sunDirIntensity(sun, inputs.sunIntensity * 6.0f);
    const glm::mat4 projection = MakeProbeCaptureProjection();

    // 6. Geometry needs the scene pipeline, this slot's scene set and the
    // plane (the renderer passes no pipeline without them); the faces read
    // the capture's sky set, not the probes being drawn.
    const bool drawGeometry = inputs.scenePipeline != nullptr;
    std::array<VkDescriptorSet, 4> sceneSets = inputs.sceneSets;
    if (m_captureSkySet != VK_NULL_HANDLE) {
        sceneSets[3] = m_captureSkySet;
    }
    const vulkan::VulkanPipelineBase* sky = inputs.skyPipeline;
    const vulkan::VulkanPipelineBase* scene = inputs.scenePipeline;

    // 7. Six faces per probe, one submission each.
    for (std::uint32_t p = 0; p < count; ++p) {
        const glm::vec3 eye = inputs.positions[p];
        for (std::uint32_t f = 0; f < 6; ++f) {
            const glm::mat4 viewProj = projection * MakeProbeFaceView(f, eye);
            inputs.updateSceneUniforms(viewProj, eye);
            vulkan::OneTimeSubmit oneShot(device);
            if (!oneShot.IsRecording()) {
                continue;
            }
            const VkCommandBuffer cmd = oneShot.Get();
            // The pipelines write a second (normal) output; a capture has no
            // use for it, so its writes are dropped by a null attachment.
            VkRenderingAttachmentInfo colour[2]{};
            colour[0].sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
            colour[0].imageView = m_faceViews[p * 6 + f];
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
            depth.imageView = m_captureDepth.view;
            depth.imageLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
            depth.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
            depth.storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
            depth.clearValue.depthStencil = {1.0f, 0};
            VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
            rendering.renderArea = {{0, 0}, {kProbeFaceSize, kProbeFaceSize}};
            rendering.layerCount = 1;
            rendering.colorAttachmentCount = 2;
            rendering.pColorAttachments = colour;
            rendering.pDepthAttachment = m_captureDepth.view != VK_NULL_HANDLE ? &depth : nullptr;
            vkCmdBeginRendering(cmd, &rendering);
            SetViewportAndScissor(cmd, {kProbeFaceSize, kProbeFaceSize});

            // Sky.
            vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, sky->GetPipeline());
            if (inputs.skyDrawSet != VK_NULL_HANDLE) {
                vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, sky->GetLayout(), 0, 1,
                                        &inputs.skyDrawSet, 0, nullptr);
            }
            CaptureSkyPush skyPush;
            skyPush.inverseVP = glm::inverse(viewProj);
            skyPush.sunDirIntensity = sunDirIntensity;
            skyPush.cameraPosAndPad = glm::vec4(eye, 0.0f);
            vkCmdPushConstants(cmd, sky->GetLayout(), VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                               sizeof(skyPush), &skyPush);
            vkCmdDraw(cmd, 3, 1, 0, 0);

            if (scene != nullptr) {
                // Ground.
                vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, scene->GetPipeline());
                for (std::uint32_t set = 0; set < 4; ++set) {
                    if (sceneSets[set] != VK_NULL_HANDLE) {
                        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, scene->GetLayout(), set, 1,
                                                &sceneSets[set], 0, nullptr);
                    }
                }
                const InstanceData ground = FlatCapturePush(
                    inputs.defaultTextureSlot, glm::scale(glm::mat4(1.0f), glm::vec3(100.0f, 1.0f, 100.0f)),
                    glm::vec4(0.55f, 0.55f, 0.58f, 1.0f));
                vkCmdPushConstants(cmd, scene->GetLayout(), VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT,
                                   0, sizeof(ground), &ground);
                const MeshSlot& plane = *inputs.groundPlane;
                BindOwnMeshBuffers(cmd, plane);
                vkCmdDrawIndexed(cmd, plane.indexCount, 1, 0, 0, 0);
                // Entities.
                for (const ProbeCaptureMesh& mesh : inputs.meshes) {
                    DrawCaptureMesh(cmd, *scene, mesh, inputs.defaultTextureSlot);
                }
            }
            vkCmdEndRendering(cmd);
            oneShot.SubmitAndWait();
        }
    }

    // 8. Finishing: the faces back to shader-readable.
    {
        vulkan::OneTimeSubmit oneShot(device);
        if (oneShot.IsRecording()) {
            RecordImageTransition(oneShot.Get(), m_cubeArray.image, faceRange, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                                  VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                                  VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                                  VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
            oneShot.SubmitAndWait();
        }
    }

    // 9-10. The mips follow when they are first read (a pipeline that could
    // not be made leaves mip 0 alone, as before).
    if (m_prefilterPipeline) {
        m_unfilteredCount = std::max(m_unfilteredCount, count);
    }
    core::Log(core::LogLevel::Info, kLogCategory, "Reflection probes captured ({} probes × 6 faces, {}drawing ground)",
              count, drawGeometry ? "" : "NOT ");
}

void ReflectionProbes::PrefilterCaptured(vulkan::VulkanDevice& device) {
    if (m_unfilteredCount > 0) {
        Prefilter(device, m_unfilteredCount);
    }
}

void ReflectionProbes::Prefilter(vulkan::VulkanDevice& device, std::uint32_t count) {
    if (m_cubeArray.image == VK_NULL_HANDLE || !m_prefilterPipeline) {
        return;
    }
    // Probes captured and not filtered since are filtered with them, as the
    // capture would have; their mip 0 is still the captured one.
    count = std::min(std::max(count, m_unfilteredCount), kMaxReflectionProbes);
    vulkan::OneTimeSubmit oneShot(device);
    if (!oneShot.IsRecording()) {
        return;
    }
    m_unfilteredCount = 0;
    const VkCommandBuffer cmd = oneShot.Get();
    const VkImageSubresourceRange all{VK_IMAGE_ASPECT_COLOR_BIT, 0, kProbeMipCount, 0, kMaxReflectionProbes * 6};
    RecordImageTransition(cmd, m_cubeArray.image, all, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                          VK_IMAGE_LAYOUT_GENERAL, VK_ACCESS_SHADER_READ_BIT,
                          VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT,
                          VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                          VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
    const auto& pipeline = *m_prefilterPipeline;
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline.GetPipeline());
    // Each dispatch reads only mip 0 and writes one other mip: no barrier
    // between them. A set that could not be allocated skips its dispatch.
    for (std::uint32_t p = 0; p < count; ++p) {
        for (std::uint32_t m = 1; m < kProbeMipCount; ++m) {
            const VkDescriptorSet set = m_prefilterSets[p * kProbeMipCount + m];
            if (set == VK_NULL_HANDLE) {
                continue;
            }
            PrefilterPush push;
            push.roughness = static_cast<float>(m) / static_cast<float>(kProbeMipCount - 1);
            push.faceSize = std::max(1u, kProbeFaceSize >> m);
            push.sampleCount = kPrefilterSamples;
            push.probeIdx = p;
            vkCmdPushConstants(cmd, pipeline.GetLayout(), VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(push), &push);
            vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline.GetLayout(), 0, 1, &set, 0, nullptr);
            const std::uint32_t groups = (push.faceSize + kPrefilterGroupSize - 1) / kPrefilterGroupSize;
            vkCmdDispatch(cmd, groups, groups, 6);
        }
    }
    RecordImageTransition(cmd, m_cubeArray.image, all, VK_IMAGE_LAYOUT_GENERAL,
                          VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_SHADER_WRITE_BIT,
                          VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                          VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
    oneShot.SubmitAndWait();
    core::Log(core::LogLevel::Info, kLogCategory, "Reflection probes prefiltered ({} probes × mips 1-{})", count,
              kProbeMipCount - 1);
}

}  // namespace kavo::rhi
