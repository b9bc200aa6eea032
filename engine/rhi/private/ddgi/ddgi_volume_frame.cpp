// The probe volume's frame: the probe trace, the atlas blend, the relocation
// and the sampling into the GI image, with the barriers around them.

#include <array>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "engine/rhi/private/ddgi/ddgi_probe_grid.h"
#include "engine/rhi/private/ddgi/ddgi_volume.h"
#include "engine/rhi/private/raytracing/image_layout_transition.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"

namespace kavo::rhi {

void DDGIVolume::Update(const FramePassContext& frame, PFN_vkCmdTraceRaysKHR traceRays,
                        const DDGIFrameInputs& inputs) {
    const DDGIDiffuseGI& gi = inputs.gi;
    if (!m_ready || traceRays == nullptr || frame.commands == VK_NULL_HANDLE || gi.image.image == VK_NULL_HANDLE ||
        gi.pipelineLayout == VK_NULL_HANDLE) {
        return;
    }
    const VkCommandBuffer cmd = frame.commands;
    const DDGISettings& settings = inputs.settings;
    const VkImage glossyImage = inputs.glossyImage;
    constexpr VkPipelineStageFlags kRaster =
        VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
    constexpr VkPipelineStageFlags kTraceAndCompute =
        VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;

    // 1. The GI image to GENERAL, the normals to shader-read-only. The
    // volume's own images stay in GENERAL: last frame's passes finish first.
    {
        std::array<VkImageMemoryBarrier, 2> images = {
            ColorImageBarrier(gi.image.image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL,
                              VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT),
            ColorImageBarrier(inputs.sceneNormal, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                              VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                              VK_ACCESS_SHADER_READ_BIT)};
        VkMemoryBarrier memory{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
        memory.srcAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT | VK_ACCESS_SHADER_WRITE_BIT;
        memory.dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
        vkCmdPipelineBarrier(cmd, kRaster | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT | kTraceAndCompute,
                             kTraceAndCompute, 0, 1, &memory, 0, nullptr, static_cast<std::uint32_t>(images.size()),
                             images.data());
    }
    // 2.
    const glm::mat4 rotation = DDGIRayRotation(m_frameCounter);
    // 3. 64 rays for each of the 256 probes.
    DDGITracePush push{};
    push.rayRotation = rotation;
    push.cameraPos = glm::vec4(settings.origin, static_cast<float>(m_frameCounter));
    push.params = glm::vec4(settings.maxDistance, settings.spacing);
    // The closest-hit shaders read the rest as every material-evaluating effect pushes it.
    const RTReflectionPush& shared = inputs.materialPush;
    push.sunDirection = shared.sunDirection;
    push.sunColor = shared.sunColor;
    push.ambientColor = shared.ambientColor;
    push.reflectionProbeMode = shared.reflectionProbeMode;
    push.reflectionProbePositions = shared.reflectionProbePositions;
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, m_tracePipeline.pipeline);
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, gi.pipelineLayout, 0,
                            static_cast<std::uint32_t>(inputs.traceSets.size()), inputs.traceSets.data(), 0, nullptr);
    vkCmdPushConstants(cmd, gi.pipelineLayout, VK_SHADER_STAGE_RAYGEN_BIT_KHR | VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR, 0,
                       sizeof(push), &push);
    traceRays(cmd, &m_tracePipeline.rayGenerationRegion, &m_tracePipeline.missRegion, &m_tracePipeline.hitRegion,
              &m_tracePipeline.callableRegion, DDGIGrid::kRaysPerProbe, DDGIGrid::kProbeCount, 1);

    // 4. The atlases from this frame's rays. The blend and the relocation
    // both only read the rays and write images of their own, so one barrier
    // after both serves the sampling pass.
    RecordDDGIComputeBarrier(cmd, VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
    DDGIBlendPush blend;
    blend.blendWeight = settings.blendWeight;
    blend.maxDist = settings.maxDistance;
    blend.frameIndex = static_cast<std::int32_t>(m_frameCounter);
    blend.rayRotation = rotation;
    RecordBlend(cmd, blend, settings.glossy);
    // 5.
    if (settings.relocate) {
        DDGIRelocationPush relocation;
        relocation.rayRotation = rotation;
        relocation.gridSpacing = glm::vec4(settings.spacing, 0.0f);
        RecordRelocation(cmd, relocation);
    }
    RecordDDGIComputeBarrier(cmd, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
    // 6. The volume into the GI image (and the glossy image). The sampling set
    // names the glossy image as a storage image in GENERAL, which must hold
    // whenever the pass runs, glossy or not: it moves there and back around
    // the pass every frame (its contents are kept).
    const bool glossyBound = glossyImage != VK_NULL_HANDLE;
    if (glossyBound) {
        const VkImageMemoryBarrier toGeneral =
            ColorImageBarrier(glossyImage, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL,
                              VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_SHADER_WRITE_BIT);
        vkCmdPipelineBarrier(cmd, kRaster | VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR,
                             VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, 0, nullptr, 0, nullptr, 1, &toGeneral);
    }
    DDGISamplingPush sampling;
    sampling.invViewProj = inputs.invViewProj;
    sampling.gridOrigin = glm::vec4(settings.origin, 0.0f);
    sampling.gridSpacing = glm::vec4(settings.spacing, 0.0f);
    sampling.cameraPos = glm::vec4(inputs.cameraPosition, inputs.glossyActive ? 1.0f : 0.0f);
    sampling.renderSize =
        glm::ivec2(static_cast<int>(gi.image.extent.width), static_cast<int>(gi.image.extent.height));
    RecordSampling(cmd, sampling);

    // 7. Back for the scene's and the composite's reads.
    std::array<VkImageMemoryBarrier, 3> after = {
        ColorImageBarrier(gi.image.image, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                          VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT),
        ColorImageBarrier(inputs.sceneNormal, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                          VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_ACCESS_SHADER_READ_BIT,
                          VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT),
        ColorImageBarrier(glossyImage, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                          VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT)};
    vkCmdPipelineBarrier(cmd, kTraceAndCompute, kRaster, 0, 0, nullptr, 0, nullptr, glossyBound ? 3u : 2u,
                         after.data());
    ++m_frameCounter;
}

void RecordDDGIComputeBarrier(VkCommandBuffer cmd, VkPipelineStageFlags srcStages, VkPipelineStageFlags dstStages) {
    VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    barrier.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
    vkCmdPipelineBarrier(cmd, srcStages, dstStages, 0, 1, &barrier, 0, nullptr, 0, nullptr);
}

void DDGIVolume::RecordBlend(VkCommandBuffer cmd, const DDGIBlendPush& push, bool glossy) const {
    if (!m_blendPipeline || m_blendSet == VK_NULL_HANDLE) {
        return;
    }
    const VkPipelineLayout layout = m_blendPipeline->GetLayout();
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, m_blendPipeline->GetPipeline());
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, layout, 0, 1, &m_blendSet, 0, nullptr);
    const auto pass = [&](std::int32_t mode) {
        DDGIBlendPush block = push;
        block.mode = mode;
        vkCmdPushConstants(cmd, layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(block), &block);
        vkCmdDispatch(cmd, kDDGIBlendGroupsX, kDDGIBlendGroupsY, 1);
    };
    // Each group writes one probe's interior and then its border: the three
    // atlases are apart, so nothing orders the passes among themselves.
    pass(0);
    pass(1);
    if (glossy) {
        pass(4);
    }
}

void DDGIVolume::RecordRelocation(VkCommandBuffer cmd, const DDGIRelocationPush& push) const {
    if (!m_relocationPipeline || m_relocationSet == VK_NULL_HANDLE) {
        return;
    }
    const VkPipelineLayout layout = m_relocationPipeline->GetLayout();
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, m_relocationPipeline->GetPipeline());
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, layout, 0, 1, &m_relocationSet, 0, nullptr);
    vkCmdPushConstants(cmd, layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(push), &push);
    vkCmdDispatch(cmd, DDGIGrid::kProbeCount / 64, 1, 1);
}

void DDGIVolume::RecordSampling(VkCommandBuffer cmd, const DDGISamplingPush& push) const {
    if (!m_samplingPipeline || m_samplingSet == VK_NULL_HANDLE || push.renderSize.x <= 0 || push.renderSize.y <= 0) {
        return;
    }
    const VkPipelineLayout layout = m_samplingPipeline->GetLayout();
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, m_samplingPipeline->GetPipeline());
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, layout, 0, 1, &m_samplingSet, 0, nullptr);
    vkCmdPushConstants(cmd, layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(push), &push);
    vkCmdDispatch(cmd, (static_cast<std::uint32_t>(push.renderSize.x) + 7) / 8,
                  (static_cast<std::uint32_t>(push.renderSize.y) + 7) / 8, 1);
}

}  // namespace kavo::rhi
