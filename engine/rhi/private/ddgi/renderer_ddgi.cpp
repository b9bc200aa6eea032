// The DDGI probe volume inside the renderer: creation after the per-pixel
// diffuse GI (whose pipeline layout, set layout, miss and closest-hit shaders
// and GI image it borrows), the per-frame update that runs in the "RT-GI" zone
// in place of the per-pixel trace, the reset of its histories and its release.

#include <algorithm>
#include <array>

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

#include "engine/core/log.h"
#include "engine/rhi/private/ddgi/ddgi_probe_grid.h"
#include "engine/rhi/private/ddgi/ddgi_volume.h"
#include "engine/rhi/private/probes/effect_set_layout.h"
#include "engine/rhi/private/raytracing/image_layout_transition.h"
#include "engine/rhi/private/raytracing/rt_material_effect_frame.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/vulkan/vulkan_check.h"
#include "engine/rhi/private/vulkan/vulkan_command_buffer.h"
#include "engine/rhi/private/vulkan/vulkan_device.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;
using vulkan::kLogCategory;

// What the probe volume borrows from the per-pixel diffuse GI.
struct BorrowedRTGI {
    bool ready = false;
    VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
    VkImage image = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

BorrowedRTGI BorrowRTGI(const Renderer& r) {
    const RTGIEffect& gi = r.vk->rtGI;
    BorrowedRTGI borrowed;
    borrowed.ready = gi.ready;
    borrowed.pipelineLayout = gi.pipelineLayout;
    borrowed.setLayout = gi.setLayout;
    borrowed.image = gi.image.image.image;
    borrowed.view = gi.image.image.view;
    borrowed.width = gi.image.size.width;
    borrowed.height = gi.image.size.height;
    return borrowed;
}

}  // namespace

bool Renderer::CreateDDGI() {
    if (!device || !device->GetCaps().rayTracing || device->GetEntryPoints().createRayTracingPipelines == nullptr) {
        return false;
    }
    const BorrowedRTGI gi = BorrowRTGI(*this);
    if (!gi.ready || gi.pipelineLayout == VK_NULL_HANDLE || gi.setLayout == VK_NULL_HANDLE) {
        Log(LogLevel::Warning, kLogCategory, "DDGI: RT GI not ready — skipping");
        return false;
    }
    if (vk->depth.view == VK_NULL_HANDLE || vk->normal.view == VK_NULL_HANDLE ||
        vk->skyViewLut.view == VK_NULL_HANDLE || gi.view == VK_NULL_HANDLE) {
        return false;
    }
    // The sampling shader votes across its subgroup; a pipeline using that
    // on a device without it is invalid, not merely slow.
    if (!device->GetCaps().computeSubgroupVote) {
        Log(LogLevel::Warning, kLogCategory, "DDGI: no subgroup vote in compute shaders — skipping");
        return false;
    }
    DDGIVolume& volume = vk->ddgi;
    // 2. Sampler and images, cleared to zero and left in GENERAL.
    if (!CreateDDGIImages(*device, volume)) {
        return false;
    }
    ClearDDGIImages(*device, volume, true);
    sceneEffects.ddgiResourcesPresent = vk->rtReflections.image.image.view != VK_NULL_HANDLE;

    // 3. The probe trace on the diffuse GI's layout: its miss and closest-hit
    // shaders shade the probe rays as they shade the per-pixel ones.
    RTEffectShaders shaders;
    shaders.rayGeneration = FindShaderCode("ddgi_probe_trace.rgen");
    shaders.misses = {FindShaderCode("rt_gi.rmiss"), FindShaderCode("rt_shadow.rmiss"), FindShaderCode("rt_sky.rmiss")};
    shaders.closestHits = {FindShaderCode("rt_gi.rchit"), FindShaderCode("rt_material.rchit")};
    if (!CreateRTEffectPipeline(*device, shaders, gi.pipelineLayout, DDGIVolume::kMaxRecursionDepth,
                                "DDGI: probe pipeline create failed", volume.tracePipeline)) {
        return false;
    }
    volume.traceSet = AllocateEffectDescriptorSet(*vk, gi.setLayout);
    if (volume.traceSet == VK_NULL_HANDLE) {
        Log(LogLevel::Warning, kLogCategory, "DDGI: probe descriptor alloc failed");
        return false;
    }
    // 4.
    DDGIComputeShaders compute;
    compute.blend = FindShaderCode("ddgi_blend.comp");
    compute.relocation = FindShaderCode("ddgi_relocate.comp");
    compute.sampling = FindShaderCode("ddgi_sample.comp");
    if (!CreateDDGIComputePasses(*device, compute, volume)) {
        return false;
    }
    if (!AllocateDDGIComputeSets(*vk, volume)) {
        Log(LogLevel::Warning, kLogCategory, "DDGI: compute descriptor alloc failed");
        return false;
    }
    // 5.
    volume.ready = true;
    sceneEffects.ddgiReady = true;
    WriteDDGIDescriptors();
    Log(LogLevel::Info, kLogCategory, "DDGI ready ({} probes, {} rays/probe, {}x{} atlas)", DDGIGrid::kProbeCount,
        DDGIGrid::kRaysPerProbe, DDGIGrid::kIrradianceWidth, DDGIGrid::kIrradianceHeight);
    return true;
}

void Renderer::WriteDDGIDescriptors() {
    if (!device) {
        return;
    }
    DDGIVolume& volume = vk->ddgi;
    const VkDevice vkDevice = device->GetDevice();
    const VkImageView glossy = vk->rtReflections.image.image.view;
    sceneEffects.ddgiResourcesPresent = volume.irradiance.view != VK_NULL_HANDLE && glossy != VK_NULL_HANDLE;
    WriteDDGIVolumeSets(vkDevice, volume);
    DDGITraceInputs trace;
    trace.tlas = vk->rtScene.tlas;
    trace.sceneNormal = vk->normal.view;
    trace.skyViewLut = vk->skyViewLut.view;
    (void)WriteDDGITraceSet(vkDevice, volume, trace);
    DDGISamplingTargets targets;
    targets.giImage = BorrowRTGI(*this).view;
    targets.sceneDepth = vk->depth.view;
    targets.sceneNormal = vk->normal.view;
    targets.glossyImage = glossy;
    (void)WriteDDGISamplingSet(vkDevice, volume, targets);
}

bool Renderer::IsDDGIGlossyActive() const {
    const bool rtReflectionsOn = sceneEffects.rtReflectionsReady && settings.rtReflections;
    return sceneEffects.ddgiReady && settings.ddgi && settings.ddgiGlossy && sceneEffects.ddgiResourcesPresent &&
           !rtReflectionsOn;
}

void Renderer::UpdateDDGI() {
    DDGIVolume& volume = vk->ddgi;
    const PFN_vkCmdTraceRaysKHR traceRays = device ? device->GetEntryPoints().cmdTraceRays : nullptr;
    if (!volume.ready || traceRays == nullptr || vk->rtScene.tlas == VK_NULL_HANDLE ||
        vk->rtScene.tlasAddress == 0 || vk->rtScene.instanceCount == 0 || !frameRecording ||
        !frameCommandBuffers[frameIndex]) {
        return;
    }
    const BorrowedRTGI gi = BorrowRTGI(*this);
    std::array<VkDescriptorSet, 5> sets{};
    if (!CollectRTMaterialSets(*this, volume.traceSet, sets)) {
        return;
    }
    if (gi.image == VK_NULL_HANDLE || gi.pipelineLayout == VK_NULL_HANDLE) {
        return;
    }
    const VkCommandBuffer cmd = frameCommandBuffers[frameIndex]->GetHandle();
    const bool glossy = IsDDGIGlossyActive();
    const VkImage glossyImage = vk->rtReflections.image.image.image;
    constexpr VkPipelineStageFlags kRaster =
        VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
    constexpr VkPipelineStageFlags kTraceAndCompute =
        VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;

    // 1. The GI image to GENERAL, the normals to shader-read-only. The
    // volume's own images stay in GENERAL: last frame's passes finish first.
    {
        std::array<VkImageMemoryBarrier, 2> images = {
            ColorImageBarrier(gi.image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL,
                       VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT),
            ColorImageBarrier(vk->normal.image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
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
    const glm::mat4 rotation = DDGIRayRotation(volume.frameCounter);
    // 3. 64 rays for each of the 256 probes.
    DDGITracePush push{};
    push.rayRotation = rotation;
    push.cameraPos = glm::vec4(settings.ddgiOrigin, static_cast<float>(volume.frameCounter));
    push.params = glm::vec4(settings.rtGiMaxDistance, settings.ddgiSpacing);
    // The closest-hit shaders read the rest as every material-evaluating effect pushes it.
    const RTReflectionPush shared =
        MakeRTReflectionPush(MakeRTMaterialPushInputs(*this, volume.frameCounter, settings.rtGiMaxDistance));
    push.sunDirection = shared.sunDirection;
    push.sunColor = shared.sunColor;
    push.ambientColor = shared.ambientColor;
    push.reflectionProbeMode = shared.reflectionProbeMode;
    push.reflectionProbePositions = shared.reflectionProbePositions;
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, volume.tracePipeline.pipeline);
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, gi.pipelineLayout, 0,
                            static_cast<std::uint32_t>(sets.size()), sets.data(), 0, nullptr);
    vkCmdPushConstants(cmd, gi.pipelineLayout,
                       VK_SHADER_STAGE_RAYGEN_BIT_KHR | VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR, 0, sizeof(push), &push);
    traceRays(cmd, &volume.tracePipeline.rayGenerationRegion, &volume.tracePipeline.missRegion,
              &volume.tracePipeline.hitRegion, &volume.tracePipeline.callableRegion, DDGIGrid::kRaysPerProbe,
              DDGIGrid::kProbeCount, 1);

    // 4. The atlases from this frame's rays. The blend and the relocation
    // both only read the rays and write images of their own, so one barrier
    // after both serves the sampling pass.
    RecordDDGIComputeBarrier(cmd, VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
    DDGIBlendPush blend;
    blend.blendWeight = settings.ddgiBlend;
    blend.maxDist = settings.rtGiMaxDistance;
    blend.frameIndex = static_cast<std::int32_t>(volume.frameCounter);
    blend.rayRotation = rotation;
    RecordDDGIBlend(cmd, volume, blend, settings.ddgiGlossy);
    // 5.
    if (settings.ddgiRelocate) {
        DDGIRelocationPush relocation;
        relocation.rayRotation = rotation;
        relocation.gridSpacing = glm::vec4(settings.ddgiSpacing, 0.0f);
        RecordDDGIRelocation(cmd, volume, relocation);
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
    sampling.invViewProj = glm::inverse(currentViewProj);
    sampling.gridOrigin = glm::vec4(settings.ddgiOrigin, 0.0f);
    sampling.gridSpacing = glm::vec4(settings.ddgiSpacing, 0.0f);
    sampling.cameraPos = glm::vec4(lastCameraPosition, glossy ? 1.0f : 0.0f);
    sampling.renderSize = glm::ivec2(static_cast<int>(gi.width), static_cast<int>(gi.height));
    RecordDDGISampling(cmd, volume, sampling);

    // 7. Back for the scene's and the composite's reads.
    std::array<VkImageMemoryBarrier, 3> after = {
        ColorImageBarrier(gi.image, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                   VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT),
        ColorImageBarrier(vk->normal.image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                   VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT),
        ColorImageBarrier(glossyImage, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                   VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT)};
    vkCmdPipelineBarrier(cmd, kTraceAndCompute, kRaster, 0, 0, nullptr, 0, nullptr, glossyBound ? 3u : 2u,
                         after.data());
    ++volume.frameCounter;
}

void Renderer::ClearDDGIHistory() {
    vk->ddgi.frameCounter = 0;
    if (!device || !vk->ddgi.ready) {
        return;
    }
    // Frames in flight may still trace into or sample from the volume.
    device->WaitIdle();
    ClearDDGIImages(*device, vk->ddgi, false);
}

void Renderer::DestroyDDGI() {
    sceneEffects.ddgiReady = false;
    sceneEffects.ddgiResourcesPresent = false;
    if (device) {
        DestroyDDGIVolume(device->GetDevice(), vk->ddgi);
    }
    vk->ddgi.ready = false;
}

}  // namespace kavo::rhi
