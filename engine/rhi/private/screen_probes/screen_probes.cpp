// The screen probes and their upsample: a coarse grid of probes traced
// through the global distance volume every frame, blended over time, and
// spread back to the render size with a depth-aware filter.

#include "engine/rhi/private/screen_probes/screen_probes.h"

#include <optional>

#include "engine/core/log.h"
#include "engine/rhi/buffer_usage.h"
#include "engine/rhi/private/frame/descriptor_writes.h"
#include "engine/rhi/private/frame/frame_image.h"
#include "engine/rhi/private/scene/scene_draw_state.h"
#include "engine/rhi/private/textures/environment_placeholders.h"
#include "engine/rhi/private/vulkan/commands/one_time_submit.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/pipelines/descriptor_set_layout.h"
#include "engine/rhi/private/vulkan/pipelines/effect_compute_pipeline.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_shader_module.h"
#include "engine/rhi/private/vulkan/resources/storage_buffer_write.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"
#include "engine/rhi/private/vulkan/resources/vulkan_handle_release.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;
using vulkan::kLogCategory;

// Both images are read by the composite's views and the scene shader
// (fragment) and by the next pass in the chain (compute).
constexpr VkPipelineStageFlags kProbeReaders =
    VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;

// A new render-size image of RGBA16F; transfer usage so it can be cleared
// at creation and read back by tools and tests.
OwnedImage CreateProbeImage(vulkan::VulkanDevice& device, std::uint32_t width, std::uint32_t height, const char* name) {
    OwnedImageDesc desc;
    desc.format = VK_FORMAT_R16G16B16A16_SFLOAT;
    // One depth slice at the size the caller passes: the probe grid for the probes, the full
    // render size for the upsample.
    desc.extent = {width, height, 1};
    desc.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                 VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    desc.debugName = name;
    return CreateOwnedImage(device, desc);
}

// Zero in every texel and shader-readable: until its first dispatch (and
// for good while its pass is switched off) the image is read as it is, so
// it must never hold undefined memory.
void ClearProbeImageToZero(vulkan::VulkanDevice& device, VkImage image) {
    // Image creation may have failed, and callers pass the handle on unchecked, so a null image is
    // simply skipped.
    if (image == VK_NULL_HANDLE) {
        return;
    }
    vulkan::OneTimeSubmit oneShot(device);
    if (!oneShot.IsRecording()) {
        return;
    }
    const VkCommandBuffer cmd = oneShot.Get();
    // UNDEFINED as the old layout is valid whatever layout the image is in, at the price of its
    // contents. That lets the same function serve a new image and, through ClearImages, one
    // already in the shader-read layout.
    RecordImageTransition(cmd, image, kColorLevel0Range, VK_IMAGE_LAYOUT_UNDEFINED,
                          VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT,
                          VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    const VkClearColorValue zero{{0.0f, 0.0f, 0.0f, 0.0f}};
    vkCmdClearColorImage(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &kColorLevel0Range);
    RecordImageTransition(cmd, image, kColorLevel0Range, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                          VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                          VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, kProbeReaders);
    // Blocks until the clear has run, so the caller may record reads of the image straight
    // afterwards.
    oneShot.SubmitAndWait();
}

}  // namespace

ScreenProbes::ScreenProbes() = default;
ScreenProbes::~ScreenProbes() = default;

// Builds the grid image, the pipeline and one descriptor set per frame slot, then clears the
// image. Handles are overwritten without being released, so DestroyProbes must come before a
// second call. What was made before a false return stays in the members for DestroyProbes to
// release. A true result does not promise a set in every slot: RecordProbes tests its slot again.
bool ScreenProbes::CreateProbes(const FramePassSetup& setup, const ScreenProbeSources& sources,
                                std::uint32_t renderWidth, std::uint32_t renderHeight,
                                EnvironmentPlaceholders& placeholders) {
    vulkan::VulkanDevice& device = setup.device;
    // Just these two inputs are required. The surface cache and the depth history may come later,
    // and placeholders fill their bindings until then.
    if (sources.skyViewLut == VK_NULL_HANDLE || sources.globalVolume == VK_NULL_HANDLE) {
        Log(LogLevel::Warning, kLogCategory, "CreateAuroraScreenProbes: sky-view LUT or global SDF missing — bailing");
        return false;
    }
    const std::optional<ScreenProbeGrid> grid = ScreenProbeGridFor(renderWidth, renderHeight);
    if (!grid) {
        return false;
    }
    const VkDevice vkDevice = device.GetDevice();
    m_gridWidth = grid->width;
    m_gridHeight = grid->height;
    m_probe = CreateProbeImage(device, grid->width, grid->height, "AuroraScreenProbes");
    // This nearest sampler serves more than the probe image: it also reads the sky view and the
    // depth history, and stands in for a missing volume sampler.
    m_probeSampler = CreateFrameSampler(vkDevice, false, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                        VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, 1.0f);
    // A type's position in this list is its binding number: 0 the probe image, 1 the distance
    // volume, 2 the sky view, 3 the surface cache, 4 the entity records, 5 the depth. The writes
    // below and the shader must keep the same order.
    m_probeSetLayout =
        CreateEffectSetLayout(vkDevice,
                              {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                               VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                               VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER},
                              VK_SHADER_STAGE_COMPUTE_BIT);
    if (!BuildEffectComputePipeline(device, setup.shaderCode("aurora_screen_probes.comp"), m_probeSetLayout,
                                    "Aurora screen-probe compute shader load failed",
                                    "Aurora screen-probe compute pipeline init failed", m_probeShader,
                                    m_probePipeline)) {
        return false;
    }

    // Binding 3 is an array sampler: until the surface cache exists it holds
    // the black one-layer placeholder (a 2D table cannot stand there).
    (void)CreateEnvironmentPlaceholders(device, placeholders);
    const VkSampler volumeSampler = sources.volumeSampler != VK_NULL_HANDLE ? sources.volumeSampler : m_probeSampler;
    if (m_probe.view != VK_NULL_HANDLE && m_probeSampler != VK_NULL_HANDLE) {
        // Each slot has its own set because binding 4 differs: it names the entity records of that
        // frame in flight.
        for (std::uint32_t slot = 0; slot < kFramesInFlight; ++slot) {
            VkDescriptorSet set = VK_NULL_HANDLE;
            if (!setup.allocateSet(m_probeSetLayout, set, m_probeSetPools[slot])) {
                // The slot keeps its null set, which the binding writers and RecordProbes all
                // skip.
                continue;
            }
            constexpr VkImageLayout kRead = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
            // A storage image is accessed in the GENERAL layout, so RecordProbes moves the image
            // there before the dispatch and back afterwards.
            WriteStorageImageBinding(vkDevice, set, 0, m_probe.view);
            WriteImageBinding(vkDevice, set, 1, sources.globalVolume, volumeSampler, kRead);
            WriteImageBinding(vkDevice, set, 2, sources.skyViewLut, m_probeSampler, kRead);
            if (placeholders.layered.view != VK_NULL_HANDLE && placeholders.linear != VK_NULL_HANDLE) {
                WriteImageBinding(vkDevice, set, 3, placeholders.layered.view, placeholders.linear, kRead);
            }
            // Stored before the two calls below, which find the sets through m_probeSets and would
            // otherwise write nothing.
            m_probeSets[slot] = set;
        }
        // Replaces the placeholder in binding 3 when the cache exists and fills binding 4. The
        // order matters: run before the loop's own write, the real cache view would be overwritten
        // by the placeholder.
        WriteCacheBindings(vkDevice, sources.cache);
        WriteDepthBinding(vkDevice, placeholders);
    }

    ClearProbeImageToZero(device, m_probe.image);
    // Four half floats make 8 bytes a texel. The first factor is widened so that the whole product
    // is computed in 64 bits.
    m_probeBytes = std::uint64_t{grid->width} * grid->height * 8u;
    m_frameCounter = 0;
    return true;
}

// Points bindings 3 and 4 of each existing probe set at the given sources. A null source leaves
// its binding as it was, so a partial set of sources does not erase earlier ones. Vulkan does not
// let a set be updated while pending commands use it, unless its layout was made for that, so the
// caller has to pick a moment when the GPU is done with these sets.
void ScreenProbes::WriteCacheBindings(VkDevice device, const ScreenProbeCacheSources& sources) {
    for (std::uint32_t slot = 0; slot < kFramesInFlight; ++slot) {
        const VkDescriptorSet set = m_probeSets[slot];
        if (set == VK_NULL_HANDLE) {
            continue;
        }
        if (sources.cacheView != VK_NULL_HANDLE && sources.cacheSampler != VK_NULL_HANDLE) {
            WriteImageBinding(device, set, 3, sources.cacheView, sources.cacheSampler,
                              VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        }
        // The source array's length is tested separately from the slot count, so a shorter array
        // leaves the remaining slots' binding 4 alone.
        if (slot < sources.entityBuffers.size() && sources.entityBuffers[slot] != VK_NULL_HANDLE) {
            WriteStorageBufferBinding(device, set, 4, sources.entityBuffers[slot]);
        }
    }
}

// Binding 5 of the probe sets: the last frame's depth the probes stand on,
// or, before the upsample has made its history, the black placeholder,
// whose depth of 0 shows no surface, so every probe traces from the camera.
void ScreenProbes::WriteDepthBinding(VkDevice device, const EnvironmentPlaceholders& placeholders) const {
    const bool haveDepth = m_depthHistory.view != VK_NULL_HANDLE;
    // Nearest filtering suits the history for two reasons: blending depths across an edge would
    // invent a surface between them, and Vulkan does not require linear filtering for R32_SFLOAT.
    const VkSampler sampler = haveDepth ? m_probeSampler : placeholders.nearest;
    const VkImageView view = haveDepth ? m_depthHistory.view : placeholders.flat.view;
    // With neither a history nor a placeholder there is nothing valid to bind, so the sets keep
    // what they have.
    if (view == VK_NULL_HANDLE || sampler == VK_NULL_HANDLE) {
        return;
    }
    for (const VkDescriptorSet set : m_probeSets) {
        if (set != VK_NULL_HANDLE) {
            WriteImageBinding(device, set, 5, view, sampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        }
    }
}

// Releases what CreateProbes made and returns the sizes and counter to zero. The GPU must have
// finished with these objects, since nothing here waits for it. The depth history is left alone,
// because it belongs to the upsample half.
void ScreenProbes::DestroyProbes(VkDevice device) {
    m_probePipeline.reset();
    m_probeShader.reset();
    for (std::uint32_t slot = 0; slot < kFramesInFlight; ++slot) {
        FreeEffectSet(device, m_probeSetPools[slot], m_probeSets[slot]);
        // A null entry is what makes RecordProbes and WriteDepthBinding pass over the slot, so a
        // DestroyUpsample that follows does not write to a freed set.
        m_probeSets[slot] = VK_NULL_HANDLE;
    }
    DestroySetLayout(device, m_probeSetLayout);
    DestroySampler(device, m_probeSampler);
    DestroyOwnedImage(device, m_probe);
    m_probeBytes = 0;
    m_gridWidth = 0;
    m_gridHeight = 0;
    m_frameCounter = 0;
}

// Records one probe dispatch into the frame's command buffer. The inputs are taken by value
// because the grid and frame counter are filled in here. In a frame this comes first,
// RecordUpsample next, and RecordDepthHistory at the end, whose copy allows the following frame's
// dispatch.
void ScreenProbes::RecordProbes(const FramePassContext& frame, ScreenProbeInputs inputs) {
    const std::uint32_t slot = frame.frameSlot;
    // If any object is missing the pass is skipped without an error, and the image stays readable
    // with its old contents.
    if (!m_probePipeline || slot >= kFramesInFlight || m_probeSets[slot] == VK_NULL_HANDLE ||
        m_probe.image == VK_NULL_HANDLE || frame.commands == VK_NULL_HANDLE) {
        return;
    }
    // Traced from a fresh start: the counter is 0 and the history is kNoHistory, so frame one
    // returns here and its closing copy sets the history to 0. Frame two matches, dispatches with
    // counter 0 and raises it to 1, and its copy sets the history to 1. A frame that dispatches
    // but makes no copy therefore holds back the next one. Without a history image the test does
    // not apply.
    if (m_depthHistory.image != VK_NULL_HANDLE && m_historyCounter != m_frameCounter) {
        return;  // no depth of this accumulation's view yet: its frame records one
    }
    const VkCommandBuffer cmd = frame.commands;
    // Taken from the image that was really created, so the dispatch and the shader's bounds match
    // it whatever the caller put in the inputs.
    inputs.grid = {m_gridWidth, m_gridHeight};
    inputs.frameCounter = m_frameCounter;
    const ScreenProbePushData push = MakeScreenProbePush(inputs);

    // The shader reads each probe's history before it writes the new value.
    RecordImageTransition(cmd, m_probe.image, kColorLevel0Range, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                          VK_IMAGE_LAYOUT_GENERAL, VK_ACCESS_SHADER_READ_BIT,
                          VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT, kProbeReaders,
                          VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, m_probePipeline->GetPipeline());
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, m_probePipeline->GetLayout(), 0, 1, &m_probeSets[slot],
                            0, nullptr);
    vkCmdPushConstants(cmd, m_probePipeline->GetLayout(), VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(push), &push);
    // A 120 x 68 grid needs 15 x 9 groups. Nine groups span 72 rows, so the shader is also invoked
    // for rows 68 to 71, which lie outside the grid.
    vkCmdDispatch(cmd, ScreenProbeGroups(m_gridWidth), ScreenProbeGroups(m_gridHeight), 1);
    // Makes the new values visible to the upsample's compute shader and to fragment shaders, and
    // restores the layout that their descriptors and the next RecordProbes expect.
    RecordImageTransition(cmd, m_probe.image, kColorLevel0Range, VK_IMAGE_LAYOUT_GENERAL,
                          VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_SHADER_WRITE_BIT,
                          VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, kProbeReaders);
    // Counts recorded dispatches, not frames, and from here the depth history is out of step until
    // RecordDepthHistory copies the new depth.
    ++m_frameCounter;
}

// Builds the full-size image, the depth history both passes read, and the pipeline. It needs live
// probes, and since their view is written into the set only here, remaking the probes means
// remaking the upsample too. As with CreateProbes, objects made before a false return wait in the
// members for DestroyUpsample.
bool ScreenProbes::CreateUpsample(const FramePassSetup& setup, std::uint32_t renderWidth, std::uint32_t renderHeight,
                                  const FrameTarget& depth, const EnvironmentPlaceholders& placeholders) {
    vulkan::VulkanDevice& device = setup.device;
    if (m_probe.view == VK_NULL_HANDLE || m_probeSampler == VK_NULL_HANDLE) {
        Log(LogLevel::Warning, kLogCategory, "CreateAuroraProbeUpsample: probe image missing — bailing");
        return false;
    }
    if (renderWidth == 0 || renderHeight == 0) {
        return false;
    }
    const VkDevice vkDevice = device.GetDevice();
    m_upsampleWidth = renderWidth;
    m_upsampleHeight = renderHeight;
    m_upsample = CreateProbeImage(device, renderWidth, renderHeight, "AuroraProbeUpsample");
    // Without a depth buffer no history is made: the probes keep the black placeholder in binding
    // 5 and RecordProbes does not wait for a copy.
    if (depth.image != VK_NULL_HANDLE) {
        OwnedImageDesc historyDesc;
        historyDesc.format = VK_FORMAT_R32_SFLOAT;
        historyDesc.extent = {renderWidth, renderHeight, 1};
        historyDesc.usage =
            VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
        historyDesc.debugName = "AuroraDepthHistory";
        VkClearColorValue far{};
        far.float32[0] = 1.0f;
        m_depthHistory = CreateClearedImage(device, historyDesc, far);
        m_historyCounter = kNoHistory;
        // Holds one 32-bit value per pixel, tightly packed: 1920 x 1080 takes 8294400 bytes.
        m_depthHistoryStaging = device.CreateBuffer(BufferUsage::Storage | BufferUsage::GpuOnly,
                                                    std::uint64_t{renderWidth} * renderHeight * 4u, nullptr);
        // The history is useless without the buffer that feeds it. Dropping the image as well
        // sends every later test down the path for no depth, where the probes would otherwise wait
        // for a copy that could not be made.
        if (!m_depthHistoryStaging) {
            DestroyOwnedImage(vkDevice, m_depthHistory);
        }
    }
    // Linear, unlike the probe sampler, and meant for those who read the finished image. The
    // pass's own inputs are bound with the nearest one.
    m_upsampleSampler = CreateFrameSampler(vkDevice, true, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                           VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, 1.0f);
    m_upsampleSetLayout =
        CreateEffectSetLayout(vkDevice,
                              {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                               VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER},
                              VK_SHADER_STAGE_COMPUTE_BIT);
    if (!BuildEffectComputePipeline(device, setup.shaderCode("aurora_probe_upsample.comp"), m_upsampleSetLayout,
                                    "Aurora probe upsample compute shader load failed",
                                    "Aurora probe upsample compute pipeline init failed", m_upsampleShader,
                                    m_upsamplePipeline)) {
        return false;
    }

    VkDescriptorSet set = VK_NULL_HANDLE;
    if (m_upsample.view != VK_NULL_HANDLE && setup.allocateSet(m_upsampleSetLayout, set, m_upsampleSetPool)) {
        WriteStorageImageBinding(vkDevice, set, 0, m_upsample.view);
        WriteImageBinding(vkDevice, set, 1, m_probe.view, m_probeSampler, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        // The last frame's depth (the frame has cleared its own by the time
        // this pass runs). Without a depth buffer every pixel and probe read
        // the same stand-in depth, which leaves the plain bilinear mix.
        const bool haveDepth = m_depthHistory.view != VK_NULL_HANDLE;
        // The probe image stands in when there is no history, because the shader's binding must
        // hold a valid view either way.
        WriteImageBinding(vkDevice, set, 2, haveDepth ? m_depthHistory.view : m_probe.view, m_probeSampler,
                          VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        // Set only after all three bindings are written, so RecordUpsample cannot bind a
        // half-filled set.
        m_upsampleSet = set;
    }
    // The probes are made before the upsample's depth history: they stand
    // on it from here on.
    WriteDepthBinding(vkDevice, placeholders);

    // Clearing after the descriptor writes is fine: a descriptor states the layout the image will
    // have when a shader reads it, not the one it has at the time of the write.
    ClearProbeImageToZero(device, m_upsample.image);
    m_upsampleBytes = std::uint64_t{renderWidth} * renderHeight * 8u;
    return true;
}

// Releases the upsample and the depth history, then repairs the probe sets, which may live on. The
// GPU must be done with both passes, as nothing here waits. Probes that survive this call run
// without a depth history and no longer wait for a copy.
void ScreenProbes::DestroyUpsample(VkDevice device, const EnvironmentPlaceholders& placeholders) {
    m_upsamplePipeline.reset();
    m_upsampleShader.reset();
    FreeEffectSet(device, m_upsampleSetPool, m_upsampleSet);
    m_upsampleSet = VK_NULL_HANDLE;
    DestroySetLayout(device, m_upsampleSetLayout);
    DestroySampler(device, m_upsampleSampler);
    DestroyOwnedImage(device, m_upsample);
    // Must precede the WriteDepthBinding call below: the emptied view is what makes that function
    // choose the placeholder.
    DestroyOwnedImage(device, m_depthHistory);
    m_depthHistoryStaging.reset();
    m_historyCounter = kNoHistory;
    // The probe sets must not keep the destroyed history.
    WriteDepthBinding(device, placeholders);
    m_upsampleBytes = 0;
    m_upsampleWidth = 0;
    m_upsampleHeight = 0;
}

// Filters the probe grid up to the render size, guided by the last frame's depth. One set serves
// all frames in flight because none of its bindings changes with the slot. The closing barrier in
// RecordProbes is what makes fresh probe values visible here.
void ScreenProbes::RecordUpsample(const FramePassContext& frame, float sigma) {
    if (!m_upsamplePipeline || m_upsampleSet == VK_NULL_HANDLE || m_upsample.image == VK_NULL_HANDLE ||
        frame.commands == VK_NULL_HANDLE) {
        return;
    }
    const VkCommandBuffer cmd = frame.commands;
    const ProbeUpsamplePushData push =
        MakeProbeUpsamplePush(m_upsampleWidth, m_upsampleHeight, {m_gridWidth, m_gridHeight}, sigma);
    // Only write access is asked for, where the probe pass asks for read and write: this image
    // carries no history of its own.
    RecordImageTransition(cmd, m_upsample.image, kColorLevel0Range, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                          VK_IMAGE_LAYOUT_GENERAL, VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_SHADER_WRITE_BIT, kProbeReaders,
                          VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, m_upsamplePipeline->GetPipeline());
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, m_upsamplePipeline->GetLayout(), 0, 1, &m_upsampleSet,
                            0, nullptr);
    vkCmdPushConstants(cmd, m_upsamplePipeline->GetLayout(), VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(push), &push);
    // At 1920 x 1080 this is 240 x 135 groups of 8 x 8 threads, one thread per pixel.
    vkCmdDispatch(cmd, ScreenProbeGroups(m_upsampleWidth), ScreenProbeGroups(m_upsampleHeight), 1);
    RecordImageTransition(cmd, m_upsample.image, kColorLevel0Range, VK_IMAGE_LAYOUT_GENERAL,
                          VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_SHADER_WRITE_BIT,
                          VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, kProbeReaders);
}

// Copies the finished frame's depth for the next frame's probes and upsample. Call it after the
// last depth write, with the depth image in the read-only depth layout, in which it is also handed
// back. The image must be at least as large as the size given to CreateUpsample, which sets the
// copy's extent.
void ScreenProbes::RecordDepthHistory(const FramePassContext& frame, const FrameTarget& depth) {
    if (m_depthHistory.image == VK_NULL_HANDLE || !m_depthHistoryStaging || depth.image == VK_NULL_HANDLE ||
        frame.commands == VK_NULL_HANDLE || m_upsampleWidth == 0 || m_upsampleHeight == 0) {
        return;
    }
    const VkCommandBuffer cmd = frame.commands;
    constexpr VkImageSubresourceRange kDepthRange{VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1};
    // A depth image cannot be copied into a colour one directly: through a
    // buffer of its 32-bit values.
    RecordImageTransition(cmd, depth.image, kDepthRange, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL,
                          VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
                          VK_ACCESS_TRANSFER_READ_BIT,
                          VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                          VK_PIPELINE_STAGE_TRANSFER_BIT);
    VkBufferImageCopy region{};
    // The copy moves raw bits with no conversion, so the depth must be stored as 32-bit floats for
    // the history to read back the same values.
    region.imageSubresource = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 0, 1};
    // The row length and image height stay zero, which in Vulkan means tightly packed rows, the
    // layout the staging buffer was sized for.
    region.imageExtent = {m_upsampleWidth, m_upsampleHeight, 1};
    const VkBuffer staging = m_depthHistoryStaging->GetHandle();
    vkCmdCopyImageToBuffer(cmd, depth.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, staging, 1, &region);
    // Returns the depth to the layout it came in, readable by fragment and compute shaders.
    RecordImageTransition(cmd, depth.image, kDepthRange, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                          VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_READ_BIT,
                          VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, kProbeReaders);
    // Both copies run in the transfer stage, and being recorded in order does not make the first
    // one's writes visible to the second. Without this barrier the history could be filled from
    // stale buffer contents.
    VkBufferMemoryBarrier written{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER};
    written.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    written.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    written.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    written.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    written.buffer = staging;
    written.size = VK_WHOLE_SIZE;
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 1,
                         &written, 0, nullptr);
    RecordImageTransition(cmd, m_depthHistory.image, kColorLevel0Range, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                          VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                          kProbeReaders, VK_PIPELINE_STAGE_TRANSFER_BIT);
    // The offsets and extent are reused, and just the aspect changes: the bytes that left as depth
    // arrive as the colour of an R32 image.
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    vkCmdCopyBufferToImage(cmd, staging, m_depthHistory.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    RecordImageTransition(cmd, m_depthHistory.image, kColorLevel0Range, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                          VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                          VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, kProbeReaders);
    // Marks the copy as matching the present accumulation, which lets the next RecordProbes
    // through.
    m_historyCounter = m_frameCounter;
}

// Starts the blend over, for instance after a jump of the view. With the counter at 57 it drops to
// 0, the next frame records only its depth, and the frame after that dispatches with counter 0 and
// so ignores the old probe values. The images themselves are not cleared: until that dispatch they
// still show the earlier view, unless ClearImages is called too.
void ScreenProbes::RestartAccumulation() {
    m_frameCounter = 0;
    // The depth copy is of the frames before: the probes wait for a new one.
    m_historyCounter = kNoHistory;
}

void ScreenProbes::ClearImages(vulkan::VulkanDevice& device) {
    if (m_probe.image == VK_NULL_HANDLE && m_upsample.image == VK_NULL_HANDLE) {
        return;
    }
    // Frames in flight may still read or write these images, and the clear discards their
    // contents, so the GPU has to be idle first.
    device.WaitIdle();
    // Either image may be missing, and the helper skips a null one. The counters and the depth
    // history are not touched, so this alone does not restart the accumulation.
    ClearProbeImageToZero(device, m_probe.image);
    ClearProbeImageToZero(device, m_upsample.image);
}

}  // namespace kavo::rhi
