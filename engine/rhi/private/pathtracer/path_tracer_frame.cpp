// The path tracer's frame: the environment CDF rebuilt, this frame's samples
// traced into the running average, the denoiser over it, and the result
// copied over the HDR target, which the composite then shows.

#include <array>

#include "engine/rhi/private/pathtracer/path_tracer.h"
#include "engine/rhi/private/pathtracer/path_tracer_barriers.h"
#include "engine/rhi/private/raytracing/image_layout_transition.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"

namespace kavo::rhi {

void PathTracer::Trace(const FramePassContext& frame, const PathTracerFrameInputs& inputs, RendererSettings& settings) {
    if (frame.commands == VK_NULL_HANDLE) {
        return;
    }
    if (!m_ready || !settings.pathTracer || inputs.traceRays == nullptr || inputs.tlas == VK_NULL_HANDLE ||
        inputs.tlasAddress == 0 || inputs.instanceCount == 0 || inputs.hdr == VK_NULL_HANDLE) {
        return;
    }
    const std::uint32_t slot = frame.frameSlot % kFramesInFlight;
    if (inputs.materialSet == VK_NULL_HANDLE || inputs.chitSet == VK_NULL_HANDLE || m_sets[slot] == VK_NULL_HANDLE) {
        return;
    }
    const VkCommandBuffer cmd = frame.commands;

    // 1. Any change of the camera restarts the average.
    if (PathTracerCameraChanged(m_cachedViewProj, inputs.camera.viewProj)) {
        settings.ptAccumulatedFrames = 0;
        m_cachedViewProj = inputs.camera.viewProj;
    }
    // 2. The previous frame's copy read the image.
    RecordPTMemoryBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT,
                          VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR,
                          VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT);
    // 3. The sky may have changed with the sun: rebuild the CDF.
    const bool envSampling = settings.ptEnvImportance && m_envCdf.Ready();
    if (envSampling) {
        m_envCdf.Record(cmd);
    }
    // 4.
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, m_pipeline.pipeline);
    const std::array<VkDescriptorSet, 4> sets = {m_sets[slot], inputs.chitSet, inputs.bindlessSet, inputs.materialSet};
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, m_pipelineLayout, 0,
                            static_cast<std::uint32_t>(sets.size()), sets.data(), 0, nullptr);
    // 5.
    PTFrameInputs camera = inputs.camera;
    camera.envCdfReady = m_envCdf.Ready();
    PTPushData push = MakePTPushData(settings, camera);
    // 6. This slot's buffers: the frame that last read them has finished.
    const PTLightBuffer lights = MakePTLightBuffer(settings, m_lights);
    m_lightBuffers[slot]->UpdateData(&lights, sizeof(lights), 0);
    const EmissiveTriangleList& emissive = *inputs.emissive;
    const std::array<std::int32_t, 4> header = MakePTEmissiveHeader(settings, emissive);
    m_emissiveBuffers[slot]->UpdateData(header.data(), sizeof(header), 0);
    const auto triangles = static_cast<std::uint32_t>(header[0]);
    if (triangles > 0) {
        m_emissiveBuffers[slot]->UpdateData(emissive.triangles.data(), triangles * sizeof(PTEmissiveTri),
                                            sizeof(header));
    }
    // 7.
    const std::uint32_t dispatches = PathTracerDispatchCount(settings);
    for (std::uint32_t i = 0; i < dispatches; ++i) {
        if (i > 0) {
            RecordPTMemoryBarrier(cmd, VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR, VK_ACCESS_SHADER_WRITE_BIT,
                                  VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR,
                                  VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT);
        }
        push.params6.y = static_cast<float>(i);
        vkCmdPushConstants(cmd, m_pipelineLayout, VK_SHADER_STAGE_RAYGEN_BIT_KHR, 0, sizeof(push), &push);
        inputs.traceRays(cmd, &m_pipeline.rayGenerationRegion, &m_pipeline.missRegion, &m_pipeline.hitRegion,
                         &m_pipeline.callableRegion, m_width, m_height, 1);
    }
    m_lastDispatchCount = dispatches;
    // 8. The copy takes the filtered picture while the denoiser runs.
    const bool denoised = m_denoiser.Ready() && settings.ptDenoise && m_denoiser.PingA().image != VK_NULL_HANDLE &&
                          inputs.sceneNormal != VK_NULL_HANDLE && inputs.sceneDepth != VK_NULL_HANDLE;
    if (denoised) {
        m_denoiser.Record(cmd, inputs.sceneNormal, inputs.sceneDepth, MakePTDenoisePasses(settings, m_width, m_height));
    }
    const VkImage source = denoised ? m_denoiser.PingA().image : m_accumulation.image;
    const VkPipelineStageFlags sourceStage =
        denoised ? VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT : VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR;
    // 9.
    RecordCopyToHdr(cmd, source, sourceStage, inputs);
    // The composite shows the traced picture whatever TAA and the upscaler did.
    m_copiedThisFrame = true;
    // 10.
    ++settings.ptAccumulatedFrames;
}

void PathTracer::RecordCopyToHdr(VkCommandBuffer cmd, VkImage source, VkPipelineStageFlags sourceStage,
                                 const PathTracerFrameInputs& inputs) const {
    // Over the HDR target, from the layout it is in now: TAA and the
    // upscaler leave it sampled, otherwise it is still the scene's attachment.
    const VkImage hdr = inputs.hdr;
    const VkImageLayout hdrLayout =
        inputs.hdrSampled ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    const VkAccessFlags hdrAccess =
        inputs.hdrSampled ? VK_ACCESS_SHADER_READ_BIT : VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    const std::array<VkImageMemoryBarrier, 2> toCopy = {
        ColorImageBarrier(source, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                          VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT),
        ColorImageBarrier(hdr, hdrLayout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, hdrAccess,
                          VK_ACCESS_TRANSFER_WRITE_BIT)};
    vkCmdPipelineBarrier(
        cmd, sourceStage | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
        VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, static_cast<std::uint32_t>(toCopy.size()),
        toCopy.data());
    VkImageCopy region{};
    region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.extent = {m_width, m_height, 1};
    // The copy reads the average in the transfer layout (the layer's advice
    // for copies); it goes back to GENERAL at once, where it lives between passes.
    vkCmdCopyImage(cmd, source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, hdr, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                   &region);
    const VkImageMemoryBarrier hdrBack = ColorImageBarrier(
        hdr, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
        VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_SHADER_READ_BIT);
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT,
                         VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0,
                         nullptr, 0, nullptr, 1, &hdrBack);
    const VkImageMemoryBarrier sourceBack =
        ColorImageBarrier(source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL,
                          VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT);
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT,
                         VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, 0,
                         nullptr, 0, nullptr, 1, &sourceBack);
}

}  // namespace kavo::rhi
