// The path tracer's denoiser: three a-trous passes over the running average
// (strides 1, 2, 4, a 17 x 17 footprint), guided by the normal G-buffer,
// ping-ponging between two images the size of the accumulation. The result
// ends in ping A, which the path tracer then copies instead of the average.

#include "engine/rhi/private/pathtracer/path_tracer_denoiser.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/rhi/private/probes/effect_set_layout.h"
#include "engine/rhi/private/raytracing/image_layout_transition.h"
#include "engine/rhi/private/vulkan/commands/one_time_submit.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/pipelines/descriptor_set_layout.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_shader_module.h"
#include "engine/rhi/private/vulkan/resources/vulkan_handle_release.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;
using vulkan::kLogCategory;

// Both images go through one submission, so a resize waits once and not twice. The compute stage
// is named as the next user because the denoise passes are the first to touch the pings after the
// clear.
void ClearPingsToGeneral(vulkan::VulkanDevice& device, const std::array<VkImage, 2>& images) {
    vulkan::OneTimeSubmit oneShot(device);
    if (!oneShot.IsRecording()) {
        return;
    }
    const VkClearColorValue zero{{0.0f, 0.0f, 0.0f, 0.0f}};
    for (const VkImage image : images) {
        if (image != VK_NULL_HANDLE) {
            ImageLayoutTransition(image, oneShot.Get())
                .RecordClear(VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL, zero,
                             VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
        }
    }
    oneShot.SubmitAndWait();
}

}  // namespace

PTDenoiser::PTDenoiser() = default;
PTDenoiser::~PTDenoiser() = default;

// Builds the shader, set layout, pipeline, images and sets in that order and sets m_ready last. A
// failure returns false with m_ready untouched and the finished parts still held, for Destroy to
// release; the path tracer then goes on without denoising.
bool PTDenoiser::Create(const FramePassSetup& setup, VkExtent2D extent, const PTDenoiseViews& views) {
    vulkan::VulkanDevice& device = setup.device;
    const VkDevice vkDevice = device.GetDevice();
    const std::span<const std::uint32_t> code = setup.shaderCode("pt_denoise.comp");
    // Missing shader code gives a null module and ends Create at the check below. The size is
    // passed in bytes, not in 32-bit words.
    m_shader = code.empty() ? nullptr : device.CreateShaderModule(ShaderStage::Compute, code.data(), code.size_bytes());
    if (!m_shader) {
        return false;
    }
    // The order of this list gives the binding numbers WriteDescriptors uses: 0 input, 1 output, 2
    // normals, 3 raw accumulation, 4 depth. Both places and the shader have to change together.
    m_setLayout = CreateEffectSetLayout(vkDevice,
                                        {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
                                         VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
                                         VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER},
                                        VK_SHADER_STAGE_COMPUTE_BIT);
    if (m_setLayout == VK_NULL_HANDLE) {
        return false;
    }
    m_pipeline = std::make_unique<vulkan::VulkanComputePipeline>();
    // The push constant size given here is the one Record pushes for each pass, so both use
    // sizeof(PTDenoisePush).
    if (!m_pipeline->Initialize(&device, m_shader.get(), {m_setLayout}, sizeof(PTDenoisePush))) {
        m_pipeline.reset();
        return false;
    }
    if (!CreateImages(device, extent, views)) {
        return false;
    }
    // The sets go back with their pool, never one by one.
    for (VkDescriptorSet& set : m_sets) {
        VkDescriptorPool pool = VK_NULL_HANDLE;
        if (!setup.allocateSet(m_setLayout, set, pool)) {
            Log(LogLevel::Warning, kLogCategory, "Failed to allocate path-tracer denoise descriptor sets");
            return false;
        }
    }
    // CreateImages tried this write before the sets were allocated, so on a first Create nothing
    // was written then. On a later resize the sets exist and the call inside CreateImages is
    // enough.
    WriteDescriptors(vkDevice, views);
    m_ready = true;
    Log(LogLevel::Info, kLogCategory, "Path-tracer denoiser ready ({} a-trous passes)", kPasses);
    return true;
}

// The old images go first, so a zero extent leaves the denoiser without pings. Like any destroyed
// Vulkan image, they must no longer be in use by submitted work.
bool PTDenoiser::CreateImages(vulkan::VulkanDevice& device, VkExtent2D extent, const PTDenoiseViews& views) {
    const VkDevice vkDevice = device.GetDevice();
    DestroyOwnedImage(vkDevice, m_pingA);
    DestroyOwnedImage(vkDevice, m_pingB);
    if (extent.width == 0 || extent.height == 0) {
        return false;
    }
    OwnedImageDesc desc;
    desc.format = kFormat;
    desc.extent = {extent.width, extent.height, 1};
    desc.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                 VK_IMAGE_USAGE_STORAGE_BIT;
    desc.debugName = "PathTracerDenoiseA";
    m_pingA = CreateOwnedImage(device, desc);
    desc.debugName = "PathTracerDenoiseB";
    m_pingB = CreateOwnedImage(device, desc);
    // Both pings or neither: if one could be made and the other not, the survivor is freed too, so
    // no later call sees half a pair.
    if (m_pingA.view == VK_NULL_HANDLE || m_pingB.view == VK_NULL_HANDLE) {
        DestroyOwnedImage(vkDevice, m_pingA);
        DestroyOwnedImage(vkDevice, m_pingB);
        return false;
    }
    ClearPingsToGeneral(device, {m_pingA.image, m_pingB.image});
    WriteDescriptors(vkDevice, views);
    return true;
}

// Writes all sets or none. One null view or sampler, or one set not yet allocated, leaves every
// set as it was, which makes the call harmless during the first CreateImages.
void PTDenoiser::WriteDescriptors(VkDevice device, const PTDenoiseViews& views) const {
    if (views.accumulation == VK_NULL_HANDLE || m_pingA.view == VK_NULL_HANDLE || m_pingB.view == VK_NULL_HANDLE ||
        views.sceneNormal == VK_NULL_HANDLE || views.sampler == VK_NULL_HANDLE || views.sceneDepth == VK_NULL_HANDLE ||
        views.depthSampler == VK_NULL_HANDLE) {
        return;
    }
    for (const VkDescriptorSet set : m_sets) {
        if (set == VK_NULL_HANDLE) {
            return;
        }
    }
    // accumulation -> A, A -> B, B -> A.
    const std::array<VkImageView, kPasses> inputs = {views.accumulation, m_pingA.view, m_pingB.view};
    const std::array<VkImageView, kPasses> outputs = {m_pingA.view, m_pingB.view, m_pingA.view};
    for (std::uint32_t i = 0; i < kPasses; ++i) {
        WriteEffectImage(device, m_sets[i], 0, inputs[i], VK_NULL_HANDLE, VK_IMAGE_LAYOUT_GENERAL);
        WriteEffectImage(device, m_sets[i], 1, outputs[i], VK_NULL_HANDLE, VK_IMAGE_LAYOUT_GENERAL);
        WriteEffectImage(device, m_sets[i], 2, views.sceneNormal, views.sampler,
                         VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        // Binding 3 is the raw average in every pass, so the later passes can still reach it when
        // their input at binding 0 is a ping. In the first pass both bindings name the same view.
        WriteEffectImage(device, m_sets[i], 3, views.accumulation, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_GENERAL);
        WriteEffectImage(device, m_sets[i], 4, views.sceneDepth, views.depthSampler,
                         VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);
    }
}

void PTDenoiser::Destroy(VkDevice device) {
    m_pipeline.reset();
    m_shader.reset();
    DestroySetLayout(device, m_setLayout);
    DestroyOwnedImage(device, m_pingA);
    DestroyOwnedImage(device, m_pingB);
    // The sets return with their pool.
    m_sets = {};
    m_ready = false;
}

// Fills one push block per pass on the CPU; Record pushes them unchanged. The strides are 1 << i,
// so 1, 2 and 4, and a variance setting above 2 is held at 2, so 5 becomes 2. Only the last pass
// gets blend and lastPass; the others keep the defaults.
std::array<PTDenoisePush, PTDenoiser::kPasses> MakePTDenoisePasses(const RendererSettings& settings,
                                                                   std::uint32_t width, std::uint32_t height) {
    std::array<PTDenoisePush, PTDenoiser::kPasses> passes{};
    for (std::uint32_t i = 0; i < PTDenoiser::kPasses; ++i) {
        PTDenoisePush& pass = passes[i];
        pass.size = glm::ivec2(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
        pass.stepSize = 1 << i;
        pass.varianceMode = static_cast<std::int32_t>(std::min<std::uint32_t>(settings.ptDenoiseVariance, 2));
        pass.fireflyK = settings.ptDenoiseFirefly;
    }
    // The filter fades out over the first 256 samples: a converged average
    // needs no filtering and keeps its detail.
    const double counter = static_cast<double>(settings.ptAccumulatedFrames);
    // With a count of 0 the blend is 1/256, about 0.004; with 63 it is 64/256 = 0.25; from 255 on
    // it is 1. Adding 1.0 in floating point also keeps a very large count from wrapping to 0.
    passes[PTDenoiser::kPasses - 1].blend = static_cast<float>(std::min((counter + 1.0) / 256.0, 1.0));
    passes[PTDenoiser::kPasses - 1].lastPass = 1;
    return passes;
}

// Expects the normals in COLOR_ATTACHMENT_OPTIMAL and the depth in
// DEPTH_STENCIL_READ_ONLY_OPTIMAL, outside a render pass, and leaves both in those layouts. The
// final writes to ping A get no memory barrier here, so whoever copies it has to wait for compute
// shader writes first.
void PTDenoiser::Record(VkCommandBuffer cmd, VkImage normalImage, VkImage depthImage,
                        const std::array<PTDenoisePush, kPasses>& passes) const {
    // 1. The normals become readable; the trace's writes, and the previous
    // frame's passes and copy of the pings, come before the first pass. The
    // depth is read-only once the scene's passes are done (the temporal and
    // composite passes sample it so too); its writes come first.
    VkImageMemoryBarrier toRead[2] = {
        ColorImageBarrier(normalImage, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                          VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                          VK_ACCESS_SHADER_READ_BIT),
        ColorImageBarrier(depthImage, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL,
                          VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
                          VK_ACCESS_SHADER_READ_BIT)};
    // The helper describes a colour image; a depth image has no colour aspect, so the aspect is
    // replaced before the barrier is recorded.
    toRead[1].subresourceRange.aspectMask = VK_IMAGE_ASPECT_DEPTH_BIT;
    VkMemoryBarrier written{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    written.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_TRANSFER_READ_BIT;
    written.dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
    vkCmdPipelineBarrier(cmd,
                         VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_RAY_TRACING_SHADER_BIT_KHR |
                             VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT |
                             VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT,
                         VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, 1, &written, 0, nullptr, 2, toRead);
    // 2. Three passes with growing strides.
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, m_pipeline->GetPipeline());
    // Rounds up, so a partly filled group at the right or bottom edge still runs: an extent one
    // pixel past a multiple of kGroupSize gets one more group. Rounding down would leave those
    // pixels unfiltered.
    const auto groups = [](std::int32_t extent) {
        return (static_cast<std::uint32_t>(extent) + kGroupSize - 1) / kGroupSize;
    };
    for (std::uint32_t i = 0; i < PTDenoiser::kPasses; ++i) {
        // Each later pass reads what the one before it wrote, so those writes must be finished and
        // visible first. The third pass also overwrites ping A, which the second was reading. The
        // first pass is already covered by the barrier in step 1.
        if (i > 0) {
            VkMemoryBarrier pass{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
            pass.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
            pass.dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
            vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, 1,
                                 &pass, 0, nullptr, 0, nullptr);
        }
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, m_pipeline->GetLayout(), 0, 1, &m_sets[i], 0,
                                nullptr);
        vkCmdPushConstants(cmd, m_pipeline->GetLayout(), VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(PTDenoisePush),
                           &passes[i]);
        vkCmdDispatch(cmd, groups(passes[i].size.x), groups(passes[i].size.y), 1);
    }
    // 3. The normals back to the scene pass's layout.
    const VkImageMemoryBarrier toAttachment = ColorImageBarrier(
        normalImage, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
        VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT);
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0, 0,
                         nullptr, 0, nullptr, 1, &toAttachment);
}

}  // namespace kavo::rhi
