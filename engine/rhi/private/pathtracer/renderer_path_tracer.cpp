// The path tracer's host side: creation in the recipe's order, the
// accumulation image that follows the render size, and the per-frame trace
// that ends with a copy of the average over the HDR target.

#include <array>
#include <vector>

#include "engine/core/log.h"
#include "engine/rhi/buffer_usage.h"
#include "engine/rhi/private/pathtracer/path_tracer_records.h"
#include "engine/rhi/private/probes/effect_set_layout.h"
#include "engine/rhi/private/raytracing/image_layout_transition.h"
#include "engine/rhi/private/raytracing/rt_effect_pipeline.h"
#include "engine/rhi/private/raytracing/rt_visibility_effect.h"
#include "engine/rhi/private/raytracing/shader_binding_table_layout.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/temporal/temporal_aa.h"
#include "engine/rhi/private/temporal/temporal_upscaler.h"
#include "engine/rhi/private/vulkan/bindless_texture_registry.h"
#include "engine/rhi/private/vulkan/one_time_submit.h"
#include "engine/rhi/private/vulkan/vulkan_check.h"
#include "engine/rhi/private/vulkan/vulkan_command_buffer.h"
#include "engine/rhi/private/vulkan/vulkan_device.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;
using vulkan::CheckVk;
using vulkan::kLogCategory;

// Creates the path tracer, records its work for each frame and tears it down again.
// CreatePathTracer builds the resources in dependency order and sets the ready flag only when the
// sets and buffers exist; DispatchPathTracer returns early without it. A traced frame uploads
// lights, traces into the accumulation image, optionally denoises, and copies the result over the
// HDR target. The average spans frames through settings.ptAccumulatedFrames, which goes back to
// zero when the camera moves or the image is recreated. Between passes the accumulation image
// stays in GENERAL, the layout its descriptors name.
constexpr std::uint32_t kMissCount = 2;  // the path miss, then the shadow miss
// Both counts have to match the shader lists in CreatePathTracer; here they only feed the table
// size that is logged.
constexpr std::uint32_t kHitCount = 1;

// Records a global barrier: it orders stages and memory access but changes no image layout. That
// suits the accumulation image and the CDF, which stay in GENERAL from one shader pass to the
// next; the copy at the end of the frame needs real image barriers instead.
void MemoryBarrier(VkCommandBuffer cmd, VkPipelineStageFlags srcStages, VkAccessFlags srcAccess,
                   VkPipelineStageFlags dstStages, VkAccessFlags dstAccess) {
    VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    barrier.srcAccessMask = srcAccess;
    barrier.dstAccessMask = dstAccess;
    vkCmdPipelineBarrier(cmd, srcStages, dstStages, 0, 1, &barrier, 0, nullptr, 0, nullptr);
}

}  // namespace

// Returns true once the tracer can run, even if the denoiser could not be set up. A false return
// leaves the ready flag unset and keeps whatever was made so far, which DestroyPathTracer can
// release because it tests the handles.
bool Renderer::CreatePathTracer() {
    // 1.
    if (!device || renderWidth == 0 || renderHeight == 0) {
        return false;
    }
    PathTracerState& pt = vk->pathTracer;
    const VkDevice vkDevice = device->GetDevice();
    // 2. Sampler and image stay even when a later step gives up, so Resize
    // keeps the image sized.
    if (pt.sampler == VK_NULL_HANDLE) {
        // Made once and kept: a repeated call finds the handle set and reuses it, while the image
        // below is rebuilt each time.
        pt.sampler = CreateRTEffectSampler(vkDevice);
    }
    if (pt.sampler == VK_NULL_HANDLE || !CreatePathTracerImage()) {
        return false;
    }
    // 3.
    const vulkan::DeviceCaps& caps = device->GetCaps();
    if (!caps.rayTracing) {
        Log(LogLevel::Info, kLogCategory, "Path tracer: hardware not available — inert");
        return false;
    }
    if (vk->skyViewLut.view == VK_NULL_HANDLE) {
        // The sky-view table is binding 2 of the tracer's sets and the input of the CDF pass, so
        // neither could be written without it.
        return false;
    }
    // The pipeline layout below lists the geometry, bindless and material layouts, so all three
    // must exist before it can be created.
    const VkDescriptorSetLayout materialLayout = vk->rtScene.rtMaterialSetLayout;
    if (vk->rtScene.chitSetLayout == VK_NULL_HANDLE || materialLayout == VK_NULL_HANDLE) {
        Log(LogLevel::Warning, kLogCategory, "Path tracer: RT chit/material sets not ready — skipping");
        return false;
    }
    if (!bindlessRegistry || bindlessRegistry->GetDescriptorSetLayout() == VK_NULL_HANDLE) {
        Log(LogLevel::Warning, kLogCategory, "Path tracer: bindless registry unavailable — skipping");
        return false;
    }
    // 4.
    if (!CreateEnvImportanceCDF()) {
        // Reached only when the CDF image is missing. A failed CDF shader or pipeline returns true
        // instead, as binding 3 needs just the image.
        return false;
    }
    // 5. Set 0, then the geometry, bindless and material sets.
    pt.setLayout = CreateEffectSetLayout(
        vkDevice,
        {VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
         VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
         VK_DESCRIPTOR_TYPE_STORAGE_BUFFER},
        VK_SHADER_STAGE_RAYGEN_BIT_KHR);
    if (pt.setLayout == VK_NULL_HANDLE) {
        return false;
    }
    // The array index is the set number the shaders use. DispatchPathTracer binds its sets in this
    // same order, so a change here has to be made there too.
    const std::array<VkDescriptorSetLayout, 4> layouts = {pt.setLayout, vk->rtScene.chitSetLayout,
                                                          bindlessRegistry->GetDescriptorSetLayout(), materialLayout};
    // Only ray generation sees the block. The vkCmdPushConstants call must name the same stage and
    // stay within this range.
    const VkPushConstantRange push{VK_SHADER_STAGE_RAYGEN_BIT_KHR, 0, sizeof(PTPushData)};
    VkPipelineLayoutCreateInfo layoutInfo{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    layoutInfo.setLayoutCount = static_cast<std::uint32_t>(layouts.size());
    layoutInfo.pSetLayouts = layouts.data();
    layoutInfo.pushConstantRangeCount = 1;
    layoutInfo.pPushConstantRanges = &push;
    if (CheckVk(vkCreatePipelineLayout(vkDevice, &layoutInfo, nullptr, &pt.pipelineLayout)) != VK_SUCCESS) {
        // Vulkan does not define the output handle after a failure, so it is put back to null for
        // the test in DestroyPathTracer.
        pt.pipelineLayout = VK_NULL_HANDLE;
        return false;
    }
    // 5-6. Pipeline and binding table: ray generation, the path miss (index
    // 0), the shadow miss (index 1), one hit group.
    RTEffectShaders shaders;
    shaders.rayGeneration = FindShaderCode("pt_trace.rgen");
    shaders.misses = {FindShaderCode("pt_path.rmiss"), FindShaderCode("rt_shadow.rmiss")};
    shaders.closestHits = {FindShaderCode("pt_surface.rchit")};
    if (!CreateRTEffectPipeline(*device, shaders, pt.pipelineLayout, 1, "Failed to create path tracer pipeline",
                                pt.pipeline)) {
        return false;
    }
    // 7. One light and one emissive-triangle buffer per frame in flight.
    const std::uint32_t hostStorage = BufferUsage::Storage;
    for (std::uint32_t slot = 0; slot < PathTracerState::kFramesInFlight; ++slot) {
        // The size never changes: unused light records are zero-filled rather than left out. The
        // contents are written by DispatchPathTracer in each traced frame.
        pt.lightBuffers[slot] = device->CreateBuffer(hostStorage, sizeof(PTLightBuffer), nullptr);
        if (!pt.lightBuffers[slot]) {
            Log(LogLevel::Warning, kLogCategory, "Path tracer: light buffer create failed");
            return false;
        }
    }
    for (std::uint32_t slot = 0; slot < PathTracerState::kFramesInFlight; ++slot) {
        // Sized for a full list from the start: 16 + 256 x 80 = 20496 bytes. A growing triangle
        // count thus never calls for a new buffer or a new descriptor write.
        pt.emissiveBuffers[slot] = device->CreateBuffer(hostStorage, kPTEmissiveBufferBytes, nullptr);
        if (!pt.emissiveBuffers[slot]) {
            Log(LogLevel::Warning, kLogCategory, "Path tracer: emissive-triangle buffer create failed");
            return false;
        }
    }
    // 8.
    for (VkDescriptorSet& set : pt.sets) {
        set = AllocateEffectDescriptorSet(*vk, pt.setLayout);
        if (set == VK_NULL_HANDLE) {
            Log(LogLevel::Warning, kLogCategory, "Failed to allocate path tracer descriptor set");
            return false;
        }
    }
    // 9.
    WritePathTracerDescriptors();
    // From here on DispatchPathTracer may trace. On first creation the write just above is the
    // first that can reach the sets: when CreatePathTracerImage made its own call, neither the
    // sets nor the CDF image existed.
    pt.ready = true;
    const ShaderBindingTableLayout table =
        ComputeShaderBindingTableLayout(caps.shaderGroupHandleSize, caps.shaderGroupHandleAlignment,
                                        caps.shaderGroupBaseAlignment, kMissCount, kHitCount);
    Log(LogLevel::Info, kLogCategory, "Path tracer ready ({}x{} RGBA16F; SBT {} B)", pt.width, pt.height,
        table.totalSize);
    // 10. Without the denoiser the raw average is copied.
    if (!CreatePathTracerDenoiser()) {
        // Not a reason to return false: DispatchPathTracer tests the denoiser's own ready flag and
        // falls back to the accumulation image.
        Log(LogLevel::Warning, kLogCategory, "Path-tracer denoiser setup failed — copying raw accumulation");
    }
    return true;
}

// Replaces the accumulation image with a cleared one of the current render size, then refreshes
// what depends on it: the frame counter, the descriptor sets and the denoiser's images. No
// unfinished frame may still be using the old image when this is called.
bool Renderer::CreatePathTracerImage() {
    if (!device || renderWidth == 0 || renderHeight == 0) {
        return false;
    }
    PathTracerState& pt = vk->pathTracer;
    DestroyOwnedImage(device->GetDevice(), pt.accumulation);
    OwnedImageDesc desc;
    desc.format = PathTracerState::kFormat;
    desc.extent = {renderWidth, renderHeight, 1};
    // Storage is for the trace, transfer source for the copy into the HDR target and transfer
    // destination for the clear below.
    desc.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                 VK_IMAGE_USAGE_STORAGE_BIT;
    desc.debugName = "PathTracerAccumulation";
    pt.accumulation = CreateOwnedImage(*device, desc);
    // Kept beside the image because the trace size and the copy extent are taken from here, not
    // from renderWidth and renderHeight.
    pt.width = renderWidth;
    pt.height = renderHeight;
    // The old samples are gone. Without the reset, a resize after 120 frames would tell the shader
    // that a black image already holds 120 frames.
    settings.ptAccumulatedFrames = 0;
    if (pt.accumulation.image != VK_NULL_HANDLE) {
        vulkan::OneTimeSubmit oneShot(*device);
        if (oneShot.IsRecording()) {
            const ImageLayoutTransition transition(pt.accumulation.image, oneShot.Get());
            transition.Record(VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
                              VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                              VK_PIPELINE_STAGE_TRANSFER_BIT);
            const VkClearColorValue zero{{0.0f, 0.0f, 0.0f, 0.0f}};
            const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
            vkCmdClearColorImage(oneShot.Get(), pt.accumulation.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1,
                                 &range);
            // GENERAL is the layout the descriptors name, and the one each traced frame returns
            // the image to after its copy.
            transition.Record(VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL,
                              VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT,
                              VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR);
            oneShot.SubmitAndWait();
        }
    }
    // The sets still name the destroyed view, so both slots are rewritten. On first creation this
    // does nothing, as the CDF image does not exist yet.
    WritePathTracerDescriptors();
    // Already set up, the denoiser must follow the new size. On first creation it is not ready
    // yet, and CreatePathTracer sets it up later.
    if (pt.denoiser.ready) {
        (void)CreatePathTracerDenoiseImages();
    }
    return true;
}

// Points all six bindings of each frame slot at the current resources. A set is written whole or
// not at all, so this has to be called again after any resource it names is replaced.
void Renderer::WritePathTracerDescriptors() {
    if (!device) {
        return;
    }
    const PathTracerState& pt = vk->pathTracer;
    const VkAccelerationStructureKHR tlas = vk->rtScene.tlas;
    // With one of these missing the sets stay as they were, and no error is reported. The
    // acceleration structure may come later than the tracer itself; DispatchPathTracer refuses to
    // run without it, and the sets need another write once it exists.
    if (tlas == VK_NULL_HANDLE || pt.accumulation.view == VK_NULL_HANDLE || vk->skyViewLut.view == VK_NULL_HANDLE ||
        pt.sampler == VK_NULL_HANDLE || pt.envCdf.image.view == VK_NULL_HANDLE) {
        return;
    }
    for (std::uint32_t slot = 0; slot < PathTracerState::kFramesInFlight; ++slot) {
        const VkDescriptorSet set = pt.sets[slot];
        // Each slot is checked by itself, so one that lacks its set or a buffer does not hold back
        // the other.
        if (set == VK_NULL_HANDLE || !pt.lightBuffers[slot] || !pt.emissiveBuffers[slot]) {
            continue;
        }
        // An acceleration structure has no pointer field in VkWriteDescriptorSet. It travels in
        // this extra struct on the pNext chain, whose count must equal the write's
        // descriptorCount, here 1.
        VkWriteDescriptorSetAccelerationStructureKHR tlasInfo{
            VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET_ACCELERATION_STRUCTURE_KHR};
        tlasInfo.accelerationStructureCount = 1;
        tlasInfo.pAccelerationStructures = &tlas;
        // A storage image takes no sampler. The layout given must be the one the image is in when
        // the rays run, which is why the dispatch ends by returning it to GENERAL.
        const VkDescriptorImageInfo accumulation{VK_NULL_HANDLE, pt.accumulation.view, VK_IMAGE_LAYOUT_GENERAL};
        const VkDescriptorImageInfo sky{pt.sampler, vk->skyViewLut.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        const VkDescriptorImageInfo cdf{VK_NULL_HANDLE, pt.envCdf.image.view, VK_IMAGE_LAYOUT_GENERAL};
        const VkDescriptorBufferInfo lights{pt.lightBuffers[slot]->GetHandle(), 0, VK_WHOLE_SIZE};
        const VkDescriptorBufferInfo emissive{pt.emissiveBuffers[slot]->GetHandle(), 0, VK_WHOLE_SIZE};
        std::array<VkWriteDescriptorSet, 6> writes{};
        // The loop index doubles as the binding number, so the types filled in below must follow
        // the order of the layout list in CreatePathTracer.
        for (std::uint32_t b = 0; b < writes.size(); ++b) {
            writes[b].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
            writes[b].dstSet = set;
            writes[b].dstBinding = b;
            writes[b].descriptorCount = 1;
        }
        writes[0].descriptorType = VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR;
        writes[0].pNext = &tlasInfo;
        writes[1].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
        writes[1].pImageInfo = &accumulation;
        writes[2].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        writes[2].pImageInfo = &sky;
        writes[3].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
        writes[3].pImageInfo = &cdf;
        writes[4].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        writes[4].pBufferInfo = &lights;
        writes[5].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        writes[5].pBufferInfo = &emissive;
        // The writes hold pointers to locals of this loop pass. That works because Vulkan reads
        // them before the call returns.
        vkUpdateDescriptorSets(device->GetDevice(), static_cast<std::uint32_t>(writes.size()), writes.data(), 0,
                               nullptr);
    }
}

// Tells whether the tracer could run, not whether it will: settings.pathTracer is not consulted,
// and DispatchPathTracer can still skip a frame, for example when the scene has no instances.
bool Renderer::PathTracerAvailable() const {
    if (!device || !vk) {
        return false;
    }
    const vulkan::DeviceCaps& caps = device->GetCaps();
    return vk->pathTracer.ready && vk->rtScene.tlas != VK_NULL_HANDLE && caps.accelStruct && caps.rayTracing;
}

// Records one traced frame into the current command buffer. It must come after TAA and the
// upscaler, whose results decide the HDR target's layout, and outside a render pass, where Vulkan
// allows neither tracing nor image copies. An early return records nothing and leaves the frame
// counter and copiedThisFrame untouched.
void Renderer::DispatchPathTracer() {
    PathTracerState& pt = vk->pathTracer;
    if (!device || !frameRecording || !frameCommandBuffers[frameIndex]) {
        return;
    }
    const PFN_vkCmdTraceRaysKHR traceRays = device->GetEntryPoints().cmdTraceRays;
    if (!pt.ready || !settings.pathTracer || traceRays == nullptr || vk->rtScene.tlas == VK_NULL_HANDLE ||
        vk->rtScene.tlasAddress == 0 || vk->rtScene.instanceCount == 0 || vk->hdr.image == VK_NULL_HANDLE) {
        return;
    }
    const VkDescriptorSet materialSet = vk->rtScene.rtMaterialSets[frameIndex];
    // Maps the frame index onto the two slots: 0 gives 0, 1 gives 1, and 2 would give 0 again. The
    // material sets and command buffers are indexed by the frame index itself.
    const std::uint32_t slot = frameIndex % PathTracerState::kFramesInFlight;
    if (materialSet == VK_NULL_HANDLE || vk->rtScene.chitSet == VK_NULL_HANDLE || pt.sets[slot] == VK_NULL_HANDLE) {
        return;
    }
    const VkCommandBuffer cmd = frameCommandBuffers[frameIndex]->GetHandle();

    // 1. Any change of the camera restarts the average.
    if (PathTracerCameraChanged(pt.cachedViewProj, currentViewProj)) {
        // Only the camera is compared here. Code that edits lights or settings has to reset this
        // counter itself if the old samples should not stay in the average.
        settings.ptAccumulatedFrames = 0;
        pt.cachedViewProj = currentViewProj;
    }
    // 2. The previous frame's copy read the image.
    MemoryBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT,
                  VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT);
    // 3. The sky may have changed with the sun: rebuild the CDF.
    const bool envSampling = settings.ptEnvImportance && pt.envCdf.ready;
    if (envSampling) {
        // There is one CDF image for all frames, so rays of the previous frame may still be
        // reading it. The rebuild has to wait for them.
        MemoryBarrier(cmd, VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR, VK_ACCESS_SHADER_READ_BIT,
                      VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_SHADER_READ_BIT);
        vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pt.envCdf.pipeline->GetPipeline());
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pt.envCdf.pipeline->GetLayout(), 0, 1,
                                &pt.envCdf.set, 0, nullptr);
        vkCmdDispatch(cmd, 1, 1, 1);
        // The rays must see the finished table; without this wait they could sample from a
        // half-written one.
        MemoryBarrier(cmd, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_WRITE_BIT,
                      VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR, VK_ACCESS_SHADER_READ_BIT);
    }
    // 4.
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, pt.pipeline.pipeline);
    // Same order as the layouts in CreatePathTracer. Set 0 and the material set vary with the
    // frame; the other two are shared.
    const std::array<VkDescriptorSet, 4> sets = {pt.sets[slot], vk->rtScene.chitSet,
                                                 bindlessRegistry->GetDescriptorSet(), materialSet};
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_RAY_TRACING_KHR, pt.pipelineLayout, 0,
                            static_cast<std::uint32_t>(sets.size()), sets.data(), 0, nullptr);
    // 5.
    PTFrameInputs inputs;
    inputs.viewProj = currentViewProj;
    inputs.cameraPosition = lastCameraPosition;
    inputs.sunDirection = sunDirection;
    inputs.sunColor = sunColor;
    inputs.sunIntensity = sunIntensity;
    inputs.maxDispersion = vk->rtScene.maxDispersion;
    // MakePTPushData gets this flag together with the settings, the same two sources that decided
    // above whether the CDF was rebuilt.
    inputs.envCdfReady = pt.envCdf.ready;
    // Built before the counter goes up, so the shader receives the number of frames already
    // averaged: 0 right after a reset. It is not const because the loop below changes the dispatch
    // index.
    PTPushData push = MakePTPushData(settings, inputs);
    // 6. This slot's buffers: the frame that last read them has finished.
    const PTLightBuffer lights = MakePTLightBuffer(settings, pt.lights);
    // The whole block is written, not just the used records, so lights removed since this slot's
    // last frame are overwritten with zeros.
    pt.lightBuffers[slot]->UpdateData(&lights, sizeof(lights), 0);
    const EmissiveTriangleList& emissive = vk->rtScene.emissive;
    const std::array<std::int32_t, 4> header = MakePTEmissiveHeader(settings, emissive);
    pt.emissiveBuffers[slot]->UpdateData(header.data(), sizeof(header), 0);
    // The count comes from the header rather than the list, so the records uploaded always match
    // what the shader is told, including 0 when mesh lights are off.
    const auto triangles = static_cast<std::uint32_t>(header[0]);
    // The records follow the 16-byte header: three triangles are 240 bytes written at offset 16.
    // With a count of 0 the old records stay in the buffer, but the header declares none.
    if (triangles > 0) {
        pt.emissiveBuffers[slot]->UpdateData(emissive.triangles.data(), triangles * sizeof(PTEmissiveTri),
                                             sizeof(header));
    }
    // 7.
    const std::uint32_t dispatches = PathTracerDispatchCount(settings);
    for (std::uint32_t i = 0; i < dispatches; ++i) {
        if (i > 0) {
            // Each dispatch reads and rewrites the same accumulation image, so it must wait for
            // the one before. Three dispatches need two of these barriers; the first is covered by
            // the barrier of step 2.
            MemoryBarrier(cmd, VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR, VK_ACCESS_SHADER_WRITE_BIT,
                          VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR,
                          VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT);
        }
        // The only field that differs between dispatches. The camera and the counter stay the
        // same, so this index is what tells repeated traces of one frame apart.
        push.params6.y = static_cast<float>(i);
        vkCmdPushConstants(cmd, pt.pipelineLayout, VK_SHADER_STAGE_RAYGEN_BIT_KHR, 0, sizeof(push), &push);
        traceRays(cmd, &pt.pipeline.rayGenerationRegion, &pt.pipeline.missRegion, &pt.pipeline.hitRegion,
                  &pt.pipeline.callableRegion, pt.width, pt.height, 1);
    }
    // Informational only: the accumulation counter still rises by one per frame, however many
    // dispatches ran.
    pt.lastDispatchCount = dispatches;
    // 8. The copy takes the filtered picture while the denoiser runs.
    const bool denoised = pt.denoiser.ready && settings.ptDenoise && pt.denoiser.pipeline &&
                          pt.denoiser.pingA.image != VK_NULL_HANDLE && vk->normal.image != VK_NULL_HANDLE;
    if (denoised) {
        // The barrier below expects pingA in GENERAL with its last write from a compute shader, so
        // the denoiser has to leave it that way.
        DispatchPathTracerDenoise();
    }
    const VkImage source = denoised ? pt.denoiser.pingA.image : pt.accumulation.image;
    const VkPipelineStageFlags sourceStage =
        denoised ? VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT : VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR;
    // 9. Over the HDR target, from the layout it is in now: TAA and the
    // upscaler leave it sampled, otherwise it is still the scene's attachment.
    const bool hdrSampled = taa->ResolvedThisFrame() || upscaler->RanThisFrame();
    const VkImageLayout hdrLayout =
        hdrSampled ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    // Has to agree with the layout chosen above: a sampled target was last read by a shader, an
    // attachment was last written as colour.
    const VkAccessFlags hdrAccess = hdrSampled ? VK_ACCESS_SHADER_READ_BIT : VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    const std::array<VkImageMemoryBarrier, 2> toCopy = {
        ColorImageBarrier(source, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                     VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT),
        ColorImageBarrier(vk->hdr.image, hdrLayout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, hdrAccess,
                     VK_ACCESS_TRANSFER_WRITE_BIT)};
    // One call moves both images. The source stages cover both HDR cases, colour output and
    // fragment reads, so they need not change with hdrSampled.
    vkCmdPipelineBarrier(cmd,
                         sourceStage | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT |
                             VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                         VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr,
                         static_cast<std::uint32_t>(toCopy.size()), toCopy.data());
    VkImageCopy region{};
    region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    // vkCmdCopyImage neither scales nor converts, so the HDR target must be at least this large
    // and have a format with the same texel size as the source.
    region.extent = {pt.width, pt.height, 1};
    // The copy reads the average in the transfer layout (the layer's advice
    // for copies); it goes back to GENERAL at once, where it lives between passes.
    vkCmdCopyImage(cmd, source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, vk->hdr.image,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    // The target ends as a colour attachment even if TAA or the upscaler had left it sampled.
    // Later passes must therefore start from this layout in a traced frame, which copiedThisFrame
    // lets them recognise.
    const VkImageMemoryBarrier hdrBack =
        ColorImageBarrier(vk->hdr.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                     VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_SHADER_READ_BIT);
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT,
                         VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0,
                         nullptr, 0, nullptr, 1, &hdrBack);
    // Both possible sources are used in GENERAL by their shaders, so ray tracing and compute are
    // both made to wait for the return to it.
    const VkImageMemoryBarrier sourceBack =
        ColorImageBarrier(source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL,
                     VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT);
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT,
                         VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, 0,
                         nullptr, 0, nullptr, 1, &sourceBack);
    // The composite shows the traced picture whatever TAA and the upscaler did.
    pt.copiedThisFrame = true;
    // 10.
    ++settings.ptAccumulatedFrames;
}

// Releases everything in PathTracerState and leaves it as if newly constructed, except for the
// light tables. The device must still exist and the GPU must have finished with these objects. The
// null checks let it run after a creation that stopped halfway.
void Renderer::DestroyPathTracer() {
    if (!device) {
        return;
    }
    const VkDevice vkDevice = device->GetDevice();
    PathTracerState& pt = vk->pathTracer;
    DestroyOwnedImage(vkDevice, pt.accumulation);
    if (pt.sampler != VK_NULL_HANDLE) {
        vkDestroySampler(vkDevice, pt.sampler, nullptr);
    }
    DestroyRTEffectPipeline(vkDevice, pt.pipeline);
    if (pt.pipelineLayout != VK_NULL_HANDLE) {
        vkDestroyPipelineLayout(vkDevice, pt.pipelineLayout, nullptr);
    }
    if (pt.setLayout != VK_NULL_HANDLE) {
        vkDestroyDescriptorSetLayout(vkDevice, pt.setLayout, nullptr);
    }
    // Has to run before the state is reset below, which would wipe the denoiser's handles along
    // with the rest.
    DestroyPathTracerDenoiser();
    PTEnvironmentCDF& cdf = pt.envCdf;
    // The pipeline was initialised with pointers to the shader and the set layout, so it goes
    // before both.
    cdf.pipeline.reset();
    cdf.shader.reset();
    if (cdf.setLayout != VK_NULL_HANDLE) {
        vkDestroyDescriptorSetLayout(vkDevice, cdf.setLayout, nullptr);
    }
    DestroyOwnedImage(vkDevice, cdf.image);
    // Everything else back to its initial state; the sets return with their
    // pool, the tables and the counter belong to the settings side.
    PTLightTables tables = pt.lights;
    // Clears the handles destroyed above, so a second call finds nothing to destroy, and drops the
    // ready flag. The light and emissive buffers are freed here too, as the assignment replaces
    // their unique_ptrs; that is why the tables are copied out first and put back after.
    pt = PathTracerState{};
    pt.lights = tables;
}

}  // namespace kavo::rhi
