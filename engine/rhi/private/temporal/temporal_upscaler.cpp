/*
 * Builds a display-size image from the render-size HDR target, motion vectors and the previous
 * output, alternating between two images. Create makes the pair, the sampler and the pipeline, and
 * writes one descriptor set per direction; Record picks the set by index, brings the images into
 * layout, draws and returns the output to shader-read-only. That resting layout is the contract
 * between frames: Record's barriers assume it unless a history reset is requested. FinishFrame
 * swaps the pair when the ran flag is set, so the flag must be cleared between frames.
 */
#include "engine/rhi/private/temporal/temporal_upscaler.h"

#include <array>

#include "engine/core/log.h"
#include "engine/rhi/private/frame/descriptor_writes.h"
#include "engine/rhi/private/frame/frame_image.h"
#include "engine/rhi/private/frame/fullscreen_pass.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/temporal/temporal_pass_constants.h"
#include "engine/rhi/private/vulkan/commands/render_graph.h"
#include "engine/rhi/private/vulkan/commands/sampled_image_access.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/resources/vulkan_handle_release.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;
using vulkan::kLogCategory;

constexpr std::array<const char*, 2> kUpscaleImageNames = {"UpscalePing", "UpscalePong"};

/// One layout change of an upscale image with its execution and memory scopes.
void Transition(VkCommandBuffer cmd, const std::array<VkImage, 2>& images, std::uint32_t count, VkImageLayout from,
                VkImageLayout to, VkAccessFlags srcAccess, VkAccessFlags dstAccess, VkPipelineStageFlags srcStage,
                VkPipelineStageFlags dstStage) {
    // Room for both images of the pair, so count must not exceed 2; entries of images past count
    // are never looked at.
    std::array<VkImageMemoryBarrier, 2> barriers{};
    for (std::uint32_t i = 0; i < count; ++i) {
        VkImageMemoryBarrier& barrier = barriers[i];
        barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        barrier.srcAccessMask = srcAccess;
        barrier.dstAccessMask = dstAccess;
        barrier.oldLayout = from;
        barrier.newLayout = to;
        // Equal, ignored family indices mean the barrier changes layout only and transfers no
        // queue ownership.
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = images[i];
        barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    }
    vkCmdPipelineBarrier(cmd, srcStage, dstStage, 0, 0, nullptr, 0, nullptr, count, barriers.data());
}

}  // namespace

TemporalUpscaler::TemporalUpscaler()
    : m_images({static_cast<std::size_t>(EnvironmentSet::UpscalePing),
                static_cast<std::size_t>(EnvironmentSet::UpscalePong)}) {}

TemporalUpscaler::~TemporalUpscaler() = default;

bool TemporalUpscaler::Create(const FramePassSetup& setup, const TemporalPassInputs& inputs, VkImageView motionView,
                              VkExtent2D displayExtent) {
    vulkan::VulkanDevice& device = setup.device;
    const VkDevice vkDevice = device.GetDevice();
    m_images.CreateImages(device, displayExtent, kUpscaleImageNames);
    // Clamping makes reprojected coordinates that leave the screen read the nearest edge texel
    // instead of wrapping to the opposite side.
    m_sampler = CreateFrameSampler(vkDevice, true, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                   VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, 0.0f);
    m_images.CreateSetLayout(vkDevice);
    // An existing pipeline is kept, as Ready() short-circuits the build. On failure the images,
    // sampler and layout already made stay in place until Destroy.
    if (!m_pipeline.Ready() &&
        m_pipeline.Create(setup, "upscale.frag", m_images.SetLayout()) != FullscreenPassPipeline::Outcome::Ready) {
        Log(LogLevel::Error, kLogCategory, "Upscale pipeline create failed");
        return false;
    }

    constexpr VkImageLayout kRead = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    // Each set names the opposite image as history, so the views of both images must exist by now.
    // Set 0 is for writing image 0 while reading image 1.
    for (std::size_t i = 0; i < 2; ++i) {
        const VkImageView outView = m_images.Image(i).view;
        const VkImageView historyView = m_images.Image(1 - i).view;
        // Set i reads hdrLowRes, motionVectors and history (image 1 - i).
        if (m_images.AllocateSet(setup, i) && inputs.hdrView != VK_NULL_HANDLE && motionView != VK_NULL_HANDLE &&
            historyView != VK_NULL_HANDLE) {
            const VkDescriptorSet set = m_images.Set(i);
            WriteImageBinding(vkDevice, set, 0, inputs.hdrView, m_sampler, kRead);
            WriteImageBinding(vkDevice, set, 1, motionView, m_sampler, kRead);
            WriteImageBinding(vkDevice, set, 2, historyView, m_sampler, kRead);
        }
        if (m_images.AllocateEnvironmentSet(setup, i, inputs)) {
            // The composite reads binding 4 of this set as well.
            WriteImageBinding(vkDevice, inputs.environmentSets[m_images.EnvironmentSlot(i)], 4, outView,
                              inputs.hdrSampler, kRead);
        }
    }

    // The next pass writes image 0 and binds image 1 as history. New images hold no content and
    // are not yet in shader-read-only layout, so the first Record after Create needs historyReset
    // set.
    m_images.SetIndex(0);
    Log(LogLevel::Info, kLogCategory, "Upscale targets ready ({}x{} R16G16B16A16_SFLOAT, ping-pong)",
        displayExtent.width, displayExtent.height);
    return true;
}

// As with any Vulkan object, the GPU must have finished with the pipeline, images and sampler
// before this is called.
void TemporalUpscaler::Destroy(VkDevice device, std::span<VkDescriptorSet> environmentSets) {
    m_pipeline.Destroy();
    m_images.Destroy(device, environmentSets);
    DestroySampler(device, m_sampler);
}

bool TemporalUpscaler::Record(const FramePassContext& frame, const FrameTarget& hdr, VkImage motionImage,
                              VkExtent2D displayExtent, bool historyReset, bool hdrSampled,
                              glm::vec2 jitterNdc) {
    vulkan::VulkanPipelineBase* pipeline = m_pipeline.Recordable();
    const std::uint32_t i = m_images.Index() & 1u;
    const OwnedImage& out = m_images.Image(i);
    const VkDescriptorSet set = m_images.Set(i);
    // All checks come before the first barrier, so a refused pass leaves the command buffer and
    // the image layouts as they were.
    if (pipeline == nullptr || out.image == VK_NULL_HANDLE || m_images.Image(1 - i).image == VK_NULL_HANDLE ||
        hdr.image == VK_NULL_HANDLE || motionImage == VK_NULL_HANDLE || set == VK_NULL_HANDLE ||
        frame.commands == VK_NULL_HANDLE) {
        return false;
    }
    const VkCommandBuffer cmd = frame.commands;
    const std::array<VkImage, 2> both = {m_images.Image(0).image, m_images.Image(1).image};
    // This has to come before the output barrier below, which expects shader-read-only as the old
    // layout; the reset puts both images there, so the rest of the pass is the same with or
    // without it.
    if (historyReset) {
        // Both images start over, so the history can be bound (it is not read).
        // The source scope covers the last frames' composite reads and pass
        // writes of these images, which the discard must not overtake.
        Transition(cmd, both, 2, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                   VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
                   VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                   VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
    }
    if (!hdrSampled) {
        // The resolve leaves the HDR target sampled; without it this pass
        // moves the target itself.
        vulkan::RenderGraph graph;
        // The empty pass exists for its barrier alone. When the TAA resolve ran, the target has
        // already left the colour attachment layout, and repeating this would name a wrong old
        // layout.
        graph.AddPass("upscale.hdr.toSampled", {vulkan::SampleDrawnColor(graph, "upscale.hdr", hdr.image)},
                      [](VkCommandBuffer) {});
        graph.Execute(cmd);
    }
    const std::array<VkImage, 2> output = {out.image, VK_NULL_HANDLE};
    // Only the output moves. The history image is already in shader-read-only layout, left so by
    // the pass that wrote it or by the reset above.
    Transition(cmd, output, 1, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
               VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
               VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);

    BeginFullscreenColorPass(cmd, out.view, displayExtent);
    // The jitter is halved from NDC to texture units, so 0.002 in NDC becomes 0.001; a reset sends
    // firstFrame as 1.0.
    const UpscalePushData push = MakeUpscalePushData(historyReset, jitterNdc);
    DrawFullscreenTriangle(cmd, *pipeline, set, &push, sizeof(push));

    // Makes the colour writes visible to fragment shaders, both for the composite and for the next
    // pass, which samples this image as history after the swap.
    Transition(cmd, output, 1, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
               VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
               VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
    m_ranThisFrame = true;
    return true;
}

void TemporalUpscaler::FinishFrame() {
    // Swapping after a pass that did not record would offer the older image as history. The flag
    // is not reset here, so a stale value would cause just that.
    if (m_ranThisFrame) {
        m_images.Swap();
    }
}

}  // namespace kavo::rhi
