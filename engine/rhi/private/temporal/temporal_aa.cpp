/*
 * Resolves the HDR target into one of two render-size images while sampling the other as history,
 * the pair trading roles between frames. Create builds the images, the layout and the pipeline,
 * then writes one descriptor set per direction, so Resolve only picks a set by index. Resolve
 * moves the images to the layouts it needs, draws a fullscreen triangle and stores the camera that
 * the next resolve reprojects from. FinishFrame swaps the pair when the resolved flag is set, so
 * that flag has to be cleared between frames.
 */
#include "engine/rhi/private/temporal/temporal_aa.h"

#include <array>
#include <vector>

#include "engine/core/log.h"
#include "engine/rhi/private/frame/descriptor_writes.h"
#include "engine/rhi/private/frame/fullscreen_pass.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/temporal/temporal_pass_constants.h"
#include "engine/rhi/private/vulkan/commands/render_graph.h"
#include "engine/rhi/private/vulkan/commands/sampled_image_access.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;
using vulkan::kLogCategory;
using vulkan::RGAccess;

constexpr std::array<const char*, 2> kTaaImageNames = {"TAAPing", "TAAPong"};

}  // namespace

TemporalAA::TemporalAA()
    : m_images({static_cast<std::size_t>(EnvironmentSet::TaaPing), static_cast<std::size_t>(EnvironmentSet::TaaPong)}) {
}

TemporalAA::~TemporalAA() = default;

bool TemporalAA::Create(const FramePassSetup& setup, const TemporalPassInputs& inputs, VkExtent2D renderExtent) {
    vulkan::VulkanDevice& device = setup.device;
    const VkDevice vkDevice = device.GetDevice();
    m_images.CreateImages(device, renderExtent, kTaaImageNames);
    // The pipeline below is built against this set layout, so the layout has to exist first.
    m_images.CreateSetLayout(vkDevice);

    switch (m_pipeline.Create(setup, "taa_resolve.frag", m_images.SetLayout())) {
        case FullscreenPassPipeline::Outcome::ShadersMissing:
            Log(LogLevel::Warning, kLogCategory, "TAA shaders missing — TAA disabled");
            return false;
        case FullscreenPassPipeline::Outcome::PipelineFailed:
            Log(LogLevel::Warning, kLogCategory, "TAA pipeline creation failed — TAA disabled");
            return false;
        case FullscreenPassPipeline::Outcome::Ready:
            break;
    }

    constexpr VkImageLayout kRead = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    // Both images must exist before this loop, since each set points at the other image's view:
    // set 0 serves the frame that writes image 0 and reads image 1, set 1 the reverse. A failed
    // allocation here does not fail Create; Resolve tests its set handle each time instead.
    for (std::size_t i = 0; i < 2; ++i) {
        const VkImageView historyView = m_images.Image(1 - i).view;
        // Set i reads uCurrent (the HDR target), uHistory (image 1 - i) and uDepth.
        if (m_images.AllocateSet(setup, i) && inputs.hdrView != VK_NULL_HANDLE && historyView != VK_NULL_HANDLE) {
            const VkDescriptorSet set = m_images.Set(i);
            WriteImageBinding(vkDevice, set, 0, inputs.hdrView, inputs.hdrSampler, kRead);
            WriteImageBinding(vkDevice, set, 1, historyView, inputs.hdrSampler, kRead);
            WriteImageBinding(vkDevice, set, 2, inputs.depthView, inputs.depthSampler, inputs.depthLayout);
        }
        (void)m_images.AllocateEnvironmentSet(setup, i, inputs);
    }
    return true;
}

void TemporalAA::Destroy(VkDevice device, std::span<VkDescriptorSet> environmentSets) {
    m_pipeline.Destroy();
    m_images.Destroy(device, environmentSets);
}

bool TemporalAA::Resolve(const FramePassContext& frame, const FrameTarget& hdr, const FrameTarget& depth,
                         const glm::mat4& currentViewProj, bool historyValid, float sharpen) {
    vulkan::VulkanPipelineBase* pipeline = m_pipeline.Recordable();
    // The mask keeps the index at 0 or 1. With index 1, image 1 is written, image 0 is the
    // history, and set 1 is bound, whose binding 1 holds image 0.
    const std::uint32_t i = m_images.Index() & 1u;
    const OwnedImage& out = m_images.Image(i);
    const OwnedImage& history = m_images.Image(1 - i);
    const VkDescriptorSet set = m_images.Set(i);
    if (pipeline == nullptr || hdr.image == VK_NULL_HANDLE || out.image == VK_NULL_HANDLE ||
        history.image == VK_NULL_HANDLE || set == VK_NULL_HANDLE || frame.commands == VK_NULL_HANDLE) {
        return false;
    }
    const VkCommandBuffer cmd = frame.commands;
    {
        vulkan::RenderGraph graph;
        std::vector<vulkan::RGResourceAccess> accesses;
        accesses.push_back(vulkan::SampleDrawnColor(graph, "taa.hdr", hdr.image));
        // An invalid history holds nothing worth keeping (new, or left in an
        // unknown state); the shader does not read it then.
        accesses.push_back(
            {historyValid ? graph.ImportImage("taa.history", history.image, VK_IMAGE_ASPECT_COLOR_BIT,
                                              VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, RGAccess::ColorAttachmentWrite)
                          : graph.ImportImage("taa.history", history.image, VK_IMAGE_ASPECT_COLOR_BIT,
                                              VK_IMAGE_LAYOUT_UNDEFINED, RGAccess::None),
             RGAccess::FragmentSampled});
        // The undefined old layout gives up the image's former content, which the fullscreen draw
        // replaces and nothing here reads.
        accesses.push_back({graph.ImportImage("taa.out", out.image, VK_IMAGE_ASPECT_COLOR_BIT,
                                              VK_IMAGE_LAYOUT_UNDEFINED, RGAccess::None),
                            RGAccess::ColorAttachmentWrite});
        // Without a depth image no barrier is needed: the depth binding then holds the HDR image,
        // which the first access already makes readable.
        if (depth.image != VK_NULL_HANDLE) {
            accesses.push_back(vulkan::SampleReadOnlyDepth(graph, "taa.depth", depth.image));
        }
        // The pass body is empty because the graph serves only to record the barriers; the draw
        // follows outside it, once the images are in place.
        graph.AddPass("taa.toReadAndWrite", std::move(accesses), [](VkCommandBuffer) {});
        graph.Execute(cmd);
    }

    // The area drawn comes from the HDR target, so its extent must match the render extent the
    // images were created with.
    BeginFullscreenColorPass(cmd, out.view, hdr.extent);
    const TaaPushData push = MakeTaaPushData(m_previousViewProj, currentViewProj, hdr.extent.width, hdr.extent.height,
                                             historyValid, sharpen);
    DrawFullscreenTriangle(cmd, *pipeline, set, &push, sizeof(push));

    // Stored only after the push data has used the old value; setting it earlier would make the
    // reprojection an identity and lose all camera motion. The early return above leaves both this
    // matrix and the flag untouched.
    m_previousViewProj = currentViewProj;
    m_resolvedThisFrame = true;
    return true;
}

void TemporalAA::FinishFrame() {
    // The flag is read but not reset here. If it stayed set into a frame whose resolve fails, the
    // pair would swap although no new image was written.
    if (m_resolvedThisFrame) {
        m_images.Swap();
    }
}

}  // namespace kavo::rhi
