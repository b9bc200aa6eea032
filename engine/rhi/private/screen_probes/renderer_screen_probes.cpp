// Screen probes and their upsample: a coarse grid of probes traced through
// the global distance volume every frame, blended over time, and spread back
// to the render size with a depth-aware filter for the scene's diffuse
// indirect light.

#include "engine/core/log.h"
#include "engine/rhi/buffer_usage.h"
#include "engine/rhi/private/frame/descriptor_writes.h"
#include "engine/rhi/private/frame/frame_image.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/scene/scene_draw_state.h"
#include "engine/rhi/private/screen_probes/screen_probe_grid.h"
#include "engine/rhi/private/sdf/global_sdf_gather.h"
#include "engine/rhi/private/surface_cache/surface_cache.h"
#include "engine/rhi/private/textures/environment_placeholders.h"
#include "engine/rhi/private/vulkan/one_time_submit.h"
#include "engine/rhi/private/vulkan/vulkan_buffer.h"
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

// Both images are read by the composite's views and the scene shader
// (fragment) and by the next pass in the chain (compute).
constexpr VkPipelineStageFlags kReaders = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;

VkDescriptorSetLayout CreateSetLayout(VkDevice device, std::initializer_list<VkDescriptorType> types) {
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    for (const VkDescriptorType type : types) {
        bindings.push_back(
            {static_cast<std::uint32_t>(bindings.size()), type, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr});
    }
    VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    info.bindingCount = static_cast<std::uint32_t>(bindings.size());
    info.pBindings = bindings.data();
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    if (CheckVk(vkCreateDescriptorSetLayout(device, &info, nullptr, &layout)) != VK_SUCCESS) {
        return VK_NULL_HANDLE;
    }
    return layout;
}

// A new render-size image of RGBA16F; transfer usage so it can be cleared
// at creation and read back by tools and tests.
OwnedImage CreateProbeImage(vulkan::VulkanDevice& device, std::uint32_t width, std::uint32_t height, const char* name) {
    OwnedImageDesc desc;
    desc.format = VK_FORMAT_R16G16B16A16_SFLOAT;
    desc.extent = {width, height, 1};
    desc.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                 VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    desc.debugName = name;
    return CreateOwnedImage(device, desc);
}

// Zero in every texel and shader-readable: until its first dispatch (and
// for good while its pass is switched off) the image is read as it is, so
// it must never hold undefined memory.
void ClearToZero(vulkan::VulkanDevice& device, VkImage image) {
    if (image == VK_NULL_HANDLE) {
        return;
    }
    vulkan::OneTimeSubmit oneShot(device);
    if (!oneShot.IsRecording()) {
        return;
    }
    const VkCommandBuffer cmd = oneShot.Get();
    RecordImageTransition(cmd, image, kColorLevel0Range, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
                          VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                          VK_PIPELINE_STAGE_TRANSFER_BIT);
    const VkClearColorValue zero{{0.0f, 0.0f, 0.0f, 0.0f}};
    vkCmdClearColorImage(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &kColorLevel0Range);
    RecordImageTransition(cmd, image, kColorLevel0Range, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                          VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                          VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, kReaders);
    oneShot.SubmitAndWait();
}

VkWriteDescriptorSet ImageWrite(VkDescriptorSet set, std::uint32_t binding, VkDescriptorType type,
                                const VkDescriptorImageInfo* image) {
    VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    write.dstSet = set;
    write.dstBinding = binding;
    write.descriptorCount = 1;
    write.descriptorType = type;
    write.pImageInfo = image;
    return write;
}

// Binding 5 of the probe sets: the last frame's depth the probes stand on,
// or, before the upsample has made its history, the black placeholder,
// whose depth of 0 shows no surface, so every probe traces from the camera.
void WriteProbeDepthBinding(VkDevice device, const ScreenProbeObjects& sp,
                            const EnvironmentPlaceholders& placeholders) {
    const bool haveDepth = sp.depthHistory.view != VK_NULL_HANDLE;
    const VkDescriptorImageInfo depth{haveDepth ? sp.probeSampler : placeholders.nearest,
                                      haveDepth ? sp.depthHistory.view : placeholders.flat.view,
                                      VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    if (depth.imageView == VK_NULL_HANDLE || depth.sampler == VK_NULL_HANDLE) {
        return;
    }
    for (const VkDescriptorSet set : sp.probeSets) {
        if (set != VK_NULL_HANDLE) {
            const VkWriteDescriptorSet write = ImageWrite(set, 5, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, &depth);
            vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
        }
    }
}

}  // namespace

bool Renderer::CreateAuroraScreenProbes() {
    if (!device) {
        return false;
    }
    ScreenProbeObjects& sp = vk->screenProbes;
    const AuroraSDFObjects& sdf = vk->aurora;
    if (vk->skyViewLut.view == VK_NULL_HANDLE || sdf.globalVolume.view == VK_NULL_HANDLE) {
        Log(LogLevel::Warning, kLogCategory, "CreateAuroraScreenProbes: sky-view LUT or global SDF missing — bailing");
        return false;
    }
    const std::optional<ScreenProbeGrid> grid = ScreenProbeGridFor(renderWidth, renderHeight);
    if (!grid) {
        return false;
    }
    const VkDevice vkDevice = device->GetDevice();
    sp.gridWidth = grid->width;
    sp.gridHeight = grid->height;
    sp.probe = CreateProbeImage(*device, grid->width, grid->height, "AuroraScreenProbes");
    sp.probeSampler = CreateFrameSampler(vkDevice, false, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                         VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, 1.0f);
    sp.probeSetLayout =
        CreateSetLayout(vkDevice, {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                                   VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                                   VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER});
    sp.probeShader =
        vulkan::MakeShaderModule(*device, ShaderStage::Compute, FindShaderCode("aurora_screen_probes.comp"));
    if (!sp.probeShader) {
        Log(LogLevel::Error, kLogCategory, "Aurora screen-probe compute shader load failed");
        return false;
    }
    auto pipeline = std::make_unique<vulkan::VulkanComputePipeline>();
    if (sp.probeSetLayout == VK_NULL_HANDLE ||
        !pipeline->Initialize(device.get(), sp.probeShader.get(), {sp.probeSetLayout})) {
        Log(LogLevel::Error, kLogCategory, "Aurora screen-probe compute pipeline init failed");
        return false;
    }
    sp.probePipeline = std::move(pipeline);

    // Binding 3 is an array sampler: until the surface cache exists it holds
    // the black one-layer placeholder (a 2D table cannot stand there).
    (void)CreateEnvironmentPlaceholders(*device, vk->environmentPlaceholders);
    const VkSampler volumeSampler = sdf.meshSdfSampler != VK_NULL_HANDLE ? sdf.meshSdfSampler : sp.probeSampler;
    if (sp.probe.view != VK_NULL_HANDLE && sp.probeSampler != VK_NULL_HANDLE) {
        for (std::uint32_t slot = 0; slot < ScreenProbeObjects::kFramesInFlight; ++slot) {
            VkDescriptorSet set = VK_NULL_HANDLE;
            if (!AllocateEffectSet(sp.probeSetLayout, set, sp.probeSetPools[slot])) {
                continue;
            }
            const VkDescriptorImageInfo probe{VK_NULL_HANDLE, sp.probe.view, VK_IMAGE_LAYOUT_GENERAL};
            const VkDescriptorImageInfo volume{volumeSampler, sdf.globalVolume.view,
                                               VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
            const VkDescriptorImageInfo sky{sp.probeSampler, vk->skyViewLut.view,
                                            VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
            const VkDescriptorImageInfo layered{vk->environmentPlaceholders.linear,
                                                vk->environmentPlaceholders.layered.view,
                                                VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
            std::vector<VkWriteDescriptorSet> writes = {
                ImageWrite(set, 0, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, &probe),
                ImageWrite(set, 1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, &volume),
                ImageWrite(set, 2, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, &sky),
            };
            if (layered.imageView != VK_NULL_HANDLE && layered.sampler != VK_NULL_HANDLE) {
                writes.push_back(ImageWrite(set, 3, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, &layered));
            }
            vkUpdateDescriptorSets(vkDevice, static_cast<std::uint32_t>(writes.size()), writes.data(), 0, nullptr);
            sp.probeSets[slot] = set;
        }
        WriteScreenProbeCacheBindings();
        WriteProbeDepthBinding(vkDevice, sp, vk->environmentPlaceholders);
    }

    ClearToZero(*device, sp.probe.image);
    sp.probeBytes = std::uint64_t{grid->width} * grid->height * 8u;
    vk->environmentImages.screenProbe = SampledImage{sp.probe.view, sp.probeSampler};
    WriteScreenProbeDescriptor();
    sp.frameCounter = 0;
    Log(LogLevel::Info, kLogCategory, "Aurora screen probes ready ({}x{} RGBA16F, {} KB, tile {} px)", grid->width,
        grid->height, sp.probeBytes / 1024, kScreenProbeTile);
    return true;
}

void Renderer::WriteScreenProbeCacheBindings() {
    if (!device) {
        return;
    }
    ScreenProbeObjects& sp = vk->screenProbes;
    const SurfaceCache& sc = *surfaceCache;
    const AuroraSDFObjects& sdf = vk->aurora;
    const VkDevice vkDevice = device->GetDevice();
    for (std::uint32_t slot = 0; slot < ScreenProbeObjects::kFramesInFlight; ++slot) {
        const VkDescriptorSet set = sp.probeSets[slot];
        if (set == VK_NULL_HANDLE) {
            continue;
        }
        const VkDescriptorImageInfo cache{sc.Sampler(), sc.Cache().view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        std::vector<VkWriteDescriptorSet> writes;
        if (cache.imageView != VK_NULL_HANDLE && cache.sampler != VK_NULL_HANDLE) {
            writes.push_back(ImageWrite(set, 3, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, &cache));
        }
        VkDescriptorBufferInfo entities{};
        if (slot < AuroraSDFObjects::kFramesInFlight && sdf.entityBuffers[slot]) {
            entities = {sdf.entityBuffers[slot]->GetHandle(), 0, VK_WHOLE_SIZE};
            VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
            write.dstSet = set;
            write.dstBinding = 4;
            write.descriptorCount = 1;
            write.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
            write.pBufferInfo = &entities;
            writes.push_back(write);
        }
        if (!writes.empty()) {
            vkUpdateDescriptorSets(vkDevice, static_cast<std::uint32_t>(writes.size()), writes.data(), 0, nullptr);
        }
    }
}

void Renderer::DestroyAuroraScreenProbes() {
    if (!device) {
        return;
    }
    const VkDevice vkDevice = device->GetDevice();
    ScreenProbeObjects& sp = vk->screenProbes;
    sp.probePipeline.reset();
    sp.probeShader.reset();
    for (std::uint32_t slot = 0; slot < ScreenProbeObjects::kFramesInFlight; ++slot) {
        FreeEffectSet(vkDevice, sp.probeSetPools[slot], sp.probeSets[slot]);
        sp.probeSets[slot] = VK_NULL_HANDLE;
    }
    if (sp.probeSetLayout != VK_NULL_HANDLE) {
        vkDestroyDescriptorSetLayout(vkDevice, sp.probeSetLayout, nullptr);
        sp.probeSetLayout = VK_NULL_HANDLE;
    }
    if (sp.probeSampler != VK_NULL_HANDLE) {
        vkDestroySampler(vkDevice, sp.probeSampler, nullptr);
        sp.probeSampler = VK_NULL_HANDLE;
    }
    DestroyOwnedImage(vkDevice, sp.probe);
    sp.probeBytes = 0;
    sp.gridWidth = 0;
    sp.gridHeight = 0;
    sp.frameCounter = 0;
    vk->environmentImages.screenProbe = SampledImage{};
}

void Renderer::DispatchAuroraScreenProbes() {
    ScreenProbeObjects& sp = vk->screenProbes;
    const std::uint32_t slot = frameIndex;
    if (!settings.auroraProbes || !sp.probePipeline || slot >= ScreenProbeObjects::kFramesInFlight ||
        sp.probeSets[slot] == VK_NULL_HANDLE || sp.probe.image == VK_NULL_HANDLE || !vk->aurora.entityBuffers[slot] ||
        !frameCommandBuffers[slot]) {
        return;
    }
    if (sp.depthHistory.image != VK_NULL_HANDLE && sp.historyCounter != sp.frameCounter) {
        return;  // no depth of this accumulation's view yet: its frame records one
    }
    const VkCommandBuffer cmd = frameCommandBuffers[slot]->GetHandle();
    ScreenProbeInputs inputs;
    inputs.cameraPos = lastCameraPosition;
    inputs.viewProj = currentViewProj;
    inputs.grid = {sp.gridWidth, sp.gridHeight};
    inputs.renderWidth = renderWidth;
    inputs.renderHeight = renderHeight;
    inputs.frameCounter = sp.frameCounter;
    inputs.temporal = settings.auroraProbeTemporal;
    inputs.alpha = settings.auroraProbeAlpha;
    inputs.surfaceCache = settings.auroraSurfaceCache;
    const ScreenProbePushData push = MakeScreenProbePush(inputs);

    // The shader reads each probe's history before it writes the new value.
    RecordImageTransition(cmd, sp.probe.image, kColorLevel0Range, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                          VK_IMAGE_LAYOUT_GENERAL, VK_ACCESS_SHADER_READ_BIT,
                          VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT, kReaders,
                          VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, sp.probePipeline->GetPipeline());
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, sp.probePipeline->GetLayout(), 0, 1,
                            &sp.probeSets[slot], 0, nullptr);
    vkCmdPushConstants(cmd, sp.probePipeline->GetLayout(), VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(push), &push);
    vkCmdDispatch(cmd, ScreenProbeGroups(sp.gridWidth), ScreenProbeGroups(sp.gridHeight), 1);
    RecordImageTransition(cmd, sp.probe.image, kColorLevel0Range, VK_IMAGE_LAYOUT_GENERAL,
                          VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_SHADER_WRITE_BIT,
                          VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, kReaders);
    ++sp.frameCounter;
}

bool Renderer::CreateAuroraProbeUpsample() {
    if (!device) {
        return false;
    }
    ScreenProbeObjects& sp = vk->screenProbes;
    if (sp.probe.view == VK_NULL_HANDLE || sp.probeSampler == VK_NULL_HANDLE) {
        Log(LogLevel::Warning, kLogCategory, "CreateAuroraProbeUpsample: probe image missing — bailing");
        return false;
    }
    if (renderWidth == 0 || renderHeight == 0) {
        return false;
    }
    const VkDevice vkDevice = device->GetDevice();
    sp.upsampleWidth = renderWidth;
    sp.upsampleHeight = renderHeight;
    sp.upsample = CreateProbeImage(*device, renderWidth, renderHeight, "AuroraProbeUpsample");
    if (vk->depth.image != VK_NULL_HANDLE) {
        OwnedImageDesc historyDesc;
        historyDesc.format = VK_FORMAT_R32_SFLOAT;
        historyDesc.extent = {renderWidth, renderHeight, 1};
        historyDesc.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                            VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
        historyDesc.debugName = "AuroraDepthHistory";
        VkClearColorValue far{};
        far.float32[0] = 1.0f;
        sp.depthHistory = CreateClearedImage(*device, historyDesc, far);
        sp.historyCounter = ScreenProbeObjects::kNoHistory;
        sp.depthHistoryStaging = device->CreateBuffer(BufferUsage::Storage | BufferUsage::GpuOnly,
                                                      std::uint64_t{renderWidth} * renderHeight * 4u, nullptr);
        if (!sp.depthHistoryStaging) {
            DestroyOwnedImage(vkDevice, sp.depthHistory);
        }
    }
    sp.upsampleSampler = CreateFrameSampler(vkDevice, true, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                            VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, 1.0f);
    sp.upsampleSetLayout =
        CreateSetLayout(vkDevice, {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                                   VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER});
    sp.upsampleShader =
        vulkan::MakeShaderModule(*device, ShaderStage::Compute, FindShaderCode("aurora_probe_upsample.comp"));
    if (!sp.upsampleShader) {
        Log(LogLevel::Error, kLogCategory, "Aurora probe upsample compute shader load failed");
        return false;
    }
    auto pipeline = std::make_unique<vulkan::VulkanComputePipeline>();
    if (sp.upsampleSetLayout == VK_NULL_HANDLE ||
        !pipeline->Initialize(device.get(), sp.upsampleShader.get(), {sp.upsampleSetLayout})) {
        Log(LogLevel::Error, kLogCategory, "Aurora probe upsample compute pipeline init failed");
        return false;
    }
    sp.upsamplePipeline = std::move(pipeline);

    VkDescriptorSet set = VK_NULL_HANDLE;
    if (sp.upsample.view != VK_NULL_HANDLE && AllocateEffectSet(sp.upsampleSetLayout, set, sp.upsampleSetPool)) {
        const VkDescriptorImageInfo out{VK_NULL_HANDLE, sp.upsample.view, VK_IMAGE_LAYOUT_GENERAL};
        const VkDescriptorImageInfo probes{sp.probeSampler, sp.probe.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        // The last frame's depth (the frame has cleared its own by the time
        // this pass runs). Without a depth buffer every pixel and probe read
        // the same stand-in depth, which leaves the plain bilinear mix.
        const bool haveDepth = sp.depthHistory.view != VK_NULL_HANDLE;
        const VkDescriptorImageInfo depth{sp.probeSampler, haveDepth ? sp.depthHistory.view : sp.probe.view,
                                          VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        const VkWriteDescriptorSet writes[] = {
            ImageWrite(set, 0, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, &out),
            ImageWrite(set, 1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, &probes),
            ImageWrite(set, 2, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, &depth),
        };
        vkUpdateDescriptorSets(vkDevice, 3, writes, 0, nullptr);
        sp.upsampleSet = set;
    }
    // The probes are made before the upsample's depth history: they stand
    // on it from here on.
    WriteProbeDepthBinding(vkDevice, sp, vk->environmentPlaceholders);

    ClearToZero(*device, sp.upsample.image);
    sp.upsampleBytes = std::uint64_t{renderWidth} * renderHeight * 8u;
    vk->environmentImages.probeUpsample = SampledImage{sp.upsample.view, sp.upsampleSampler};
    WriteProbeUpsampleDescriptor();
    WriteProbeUpsampleSkyDescriptor();
    Log(LogLevel::Info, kLogCategory, "Aurora probe upsample ready ({}x{} RGBA16F, {} KB)", renderWidth, renderHeight,
        sp.upsampleBytes / 1024);
    return true;
}

void Renderer::DestroyAuroraProbeUpsample() {
    if (!device) {
        return;
    }
    const VkDevice vkDevice = device->GetDevice();
    ScreenProbeObjects& sp = vk->screenProbes;
    // The scene shader's binding must not keep a destroyed view: the sky
    // view stands in, as it did before the upsample existed.
    if (sp.upsample.view != VK_NULL_HANDLE && vk->skySet != VK_NULL_HANDLE && vk->skyViewLut.view != VK_NULL_HANDLE &&
        vk->atmosphereSampler != VK_NULL_HANDLE) {
        const VkDescriptorImageInfo sky{vk->atmosphereSampler, vk->skyViewLut.view,
                                        VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        const VkWriteDescriptorSet write = ImageWrite(vk->skySet, 3, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, &sky);
        vkUpdateDescriptorSets(vkDevice, 1, &write, 0, nullptr);
    }
    sp.upsamplePipeline.reset();
    sp.upsampleShader.reset();
    FreeEffectSet(vkDevice, sp.upsampleSetPool, sp.upsampleSet);
    sp.upsampleSet = VK_NULL_HANDLE;
    if (sp.upsampleSetLayout != VK_NULL_HANDLE) {
        vkDestroyDescriptorSetLayout(vkDevice, sp.upsampleSetLayout, nullptr);
        sp.upsampleSetLayout = VK_NULL_HANDLE;
    }
    if (sp.upsampleSampler != VK_NULL_HANDLE) {
        vkDestroySampler(vkDevice, sp.upsampleSampler, nullptr);
        sp.upsampleSampler = VK_NULL_HANDLE;
    }
    DestroyOwnedImage(vkDevice, sp.upsample);
    DestroyOwnedImage(vkDevice, sp.depthHistory);
    sp.depthHistoryStaging.reset();
    sp.historyCounter = ScreenProbeObjects::kNoHistory;
    // The probe sets must not keep the destroyed history.
    WriteProbeDepthBinding(vkDevice, sp, vk->environmentPlaceholders);
    sp.upsampleBytes = 0;
    sp.upsampleWidth = 0;
    sp.upsampleHeight = 0;
    vk->environmentImages.probeUpsample = SampledImage{};
}

void Renderer::DispatchAuroraProbeUpsample() {
    ScreenProbeObjects& sp = vk->screenProbes;
    if (!settings.auroraUpsample || !sp.upsamplePipeline || sp.upsampleSet == VK_NULL_HANDLE ||
        sp.upsample.image == VK_NULL_HANDLE || !frameCommandBuffers[frameIndex]) {
        return;
    }
    const VkCommandBuffer cmd = frameCommandBuffers[frameIndex]->GetHandle();
    const ProbeUpsamplePushData push = MakeProbeUpsamplePush(
        sp.upsampleWidth, sp.upsampleHeight, {sp.gridWidth, sp.gridHeight}, settings.auroraUpsampleSigma);
    RecordImageTransition(cmd, sp.upsample.image, kColorLevel0Range, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                          VK_IMAGE_LAYOUT_GENERAL, VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_SHADER_WRITE_BIT, kReaders,
                          VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, sp.upsamplePipeline->GetPipeline());
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, sp.upsamplePipeline->GetLayout(), 0, 1,
                            &sp.upsampleSet, 0, nullptr);
    vkCmdPushConstants(cmd, sp.upsamplePipeline->GetLayout(), VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(push), &push);
    vkCmdDispatch(cmd, ScreenProbeGroups(sp.upsampleWidth), ScreenProbeGroups(sp.upsampleHeight), 1);
    RecordImageTransition(cmd, sp.upsample.image, kColorLevel0Range, VK_IMAGE_LAYOUT_GENERAL,
                          VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_SHADER_WRITE_BIT,
                          VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, kReaders);
}

void Renderer::RecordAuroraDepthHistory() {
    ScreenProbeObjects& sp = vk->screenProbes;
    if (sp.depthHistory.image == VK_NULL_HANDLE || !sp.depthHistoryStaging || vk->depth.image == VK_NULL_HANDLE ||
        !frameCommandBuffers[frameIndex] || sp.upsampleWidth == 0 || sp.upsampleHeight == 0) {
        return;
    }
    const VkCommandBuffer cmd = frameCommandBuffers[frameIndex]->GetHandle();
    constexpr VkImageSubresourceRange kDepthRange{VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1};
    // A depth image cannot be copied into a colour one directly: through a
    // buffer of its 32-bit values.
    RecordImageTransition(cmd, vk->depth.image, kDepthRange, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL,
                          VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
                          VK_ACCESS_TRANSFER_READ_BIT,
                          VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                          VK_PIPELINE_STAGE_TRANSFER_BIT);
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 0, 1};
    region.imageExtent = {sp.upsampleWidth, sp.upsampleHeight, 1};
    const VkBuffer staging = sp.depthHistoryStaging->GetHandle();
    vkCmdCopyImageToBuffer(cmd, vk->depth.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, staging, 1, &region);
    RecordImageTransition(cmd, vk->depth.image, kDepthRange, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                          VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_READ_BIT,
                          VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, kReaders);
    VkBufferMemoryBarrier written{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER};
    written.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    written.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    written.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    written.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    written.buffer = staging;
    written.size = VK_WHOLE_SIZE;
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 1,
                         &written, 0, nullptr);
    RecordImageTransition(cmd, sp.depthHistory.image, kColorLevel0Range, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                          VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                          kReaders, VK_PIPELINE_STAGE_TRANSFER_BIT);
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    vkCmdCopyBufferToImage(cmd, staging, sp.depthHistory.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    RecordImageTransition(cmd, sp.depthHistory.image, kColorLevel0Range, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                          VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                          VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, kReaders);
    sp.historyCounter = sp.frameCounter;
}

}  // namespace kavo::rhi
