// The temporal upscaler: below display resolution it reconstructs a
// display-size image from the render-size HDR target and blends it with last
// frame's output, reprojected through the motion vectors. Two display-size
// images take turns as output and history; outside their own pass both stay
// in shader-read-only layout, so the composite reads them without barriers.

#include <array>

#include "engine/core/log.h"
#include "engine/rhi/private/frame/descriptor_writes.h"
#include "engine/rhi/private/frame/frame_image.h"
#include "engine/rhi/private/frame/frame_rules.h"
#include "engine/rhi/private/frame/fullscreen_pass.h"
#include "engine/rhi/private/frame/temporal_pass_constants.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/vulkan/render_graph.h"
#include "engine/rhi/private/vulkan/vulkan_check.h"
#include "engine/rhi/private/vulkan/vulkan_command_buffer.h"
#include "engine/rhi/private/vulkan/vulkan_device.h"
#include "engine/rhi/private/vulkan/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/vulkan_shader_module.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;
using vulkan::CheckVk;
using vulkan::kLogCategory;
using vulkan::RGAccess;

// Draws the render-size HDR target into a display-size image, using motion vectors and the
// previous output as further inputs. Creation makes the image pair, their sampler, sets and
// pipeline, and requests a history reset; the pass then honours that request by bringing both
// images into a known layout. Each run moves just its output to attachment layout and back, so the
// steady state between passes is always shader-read-only. The pass also relies on
// taaResolvedThisFrame to know which layout the HDR target is in, and therefore has to be recorded
// after the TAA resolve when there is one.
constexpr std::array<const char*, 2> kUpscaleImageNames = {"UpscalePing", "UpscalePong"};
// Indexed like upscaleImages: entry i is the environment set through which image i is read.
constexpr std::array<EnvironmentSet, 2> kUpscaleEnvironmentSlots = {EnvironmentSet::UpscalePing,
                                                                     EnvironmentSet::UpscalePong};

/// One layout change of an upscale image with its execution and memory scopes.
void Transition(VkCommandBuffer cmd, const std::array<VkImage, 2>& images, std::uint32_t count, VkImageLayout from,
                VkImageLayout to, VkAccessFlags srcAccess, VkAccessFlags dstAccess, VkPipelineStageFlags srcStage,
                VkPipelineStageFlags dstStage) {
    // Room for the two images of the pair, so count must not exceed 2. Entries past count stay
    // zeroed and are not handed to Vulkan.
    std::array<VkImageMemoryBarrier, 2> barriers{};
    for (std::uint32_t i = 0; i < count; ++i) {
        VkImageMemoryBarrier& barrier = barriers[i];
        barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        barrier.srcAccessMask = srcAccess;
        barrier.dstAccessMask = dstAccess;
        barrier.oldLayout = from;
        barrier.newLayout = to;
        // Both families are ignored because the images do not change queue ownership, only layout.
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = images[i];
        // One mip level and one layer of colour, which is the whole of an upscale image.
        barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    }
    vkCmdPipelineBarrier(cmd, srcStage, dstStage, 0, 0, nullptr, 0, nullptr, count, barriers.data());
}

}  // namespace

// The pipeline's existence is part of the decision, so a failed creation reads as inactive
// whenever the rule demands a pipeline.
bool Renderer::UpscaleActive() const {
    return UpscalePassWanted(settings.upscale, upscalePipeline != nullptr, settings.renderScale);
}

// Requires the HDR and motion images, since their views are written into the sets here. If either
// is recreated, the sets would still point at the old views until they are rewritten. Failure
// returns false without touching settings.upscale.
bool Renderer::CreateUpscaleTargets() {
    if (!device || vk->hdr.image == VK_NULL_HANDLE || vk->motion.image == VK_NULL_HANDLE ||
        vk->environmentSetLayout == VK_NULL_HANDLE) {
        return false;
    }
    const VkDevice vkDevice = device->GetDevice();
    for (std::size_t i = 0; i < vk->upscaleImages.size(); ++i) {
        OwnedImageDesc desc;
        desc.format = VK_FORMAT_R16G16B16A16_SFLOAT;
        // Display size, unlike the TAA images: with a 1280x720 render and a 1920x1080 display,
        // these are 1920x1080.
        desc.extent = {displayWidth, displayHeight, 1};
        // Transfer source: the reconstruction can be read back and checked.
        desc.usage =
            VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
        desc.debugName = kUpscaleImageNames[i];
        vk->upscaleImages[i] = CreateOwnedImage(*device, desc);
    }
    // Clamping keeps a reprojected coordinate that falls off the screen on the border texels
    // instead of wrapping to the opposite side.
    vk->upscaleSampler = CreateFrameSampler(vkDevice, true, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                            VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, 0.0f);

    // A layout that already exists is kept, because a surviving pipeline was built against it.
    if (vk->upscaleSetLayout == VK_NULL_HANDLE) {
        std::array<VkDescriptorSetLayoutBinding, 3> bindings{};
        for (std::uint32_t b = 0; b < bindings.size(); ++b) {
            bindings[b] = {b, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
        }
        VkDescriptorSetLayoutCreateInfo layoutInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
        layoutInfo.bindingCount = static_cast<std::uint32_t>(bindings.size());
        layoutInfo.pBindings = bindings.data();
        if (CheckVk(vkCreateDescriptorSetLayout(vkDevice, &layoutInfo, nullptr, &vk->upscaleSetLayout)) !=
            VK_SUCCESS) {
            // Left null, the layout blocks pipeline creation below, and teardown has nothing to
            // destroy.
            vk->upscaleSetLayout = VK_NULL_HANDLE;
        }
    }
    // The shaders and pipeline do not depend on the image size, so an existing pipeline is reused
    // as it is.
    if (!upscalePipeline) {
        upscaleVertexShader =
            vulkan::MakeShaderModule(*device, ShaderStage::Vertex, FindShaderCode("fullscreen_uv.vert"));
        upscaleFragmentShader = vulkan::MakeShaderModule(*device, ShaderStage::Fragment, FindShaderCode("upscale.frag"));
        if (upscaleVertexShader && upscaleFragmentShader && vk->upscaleSetLayout != VK_NULL_HANDLE) {
            GraphicsPipelineDesc desc =
                FullscreenPipelineDesc(upscaleVertexShader.get(), upscaleFragmentShader.get(), Format::RGBA16Float, vk->upscaleSetLayout);
            upscalePipeline = device->CreateGraphicsPipeline(desc);
        }
        if (!upscalePipeline) {
            Log(LogLevel::Error, kLogCategory, "Upscale pipeline create failed");
            // The images, sampler and any layout made so far remain for DestroyUpscaleTargets to
            // release.
            return false;
        }
    }

    const VkImageView hdrView = vk->hdr.view;
    const bool haveDepth = vk->depth.view != VK_NULL_HANDLE;
    // Depth is needed only by the environment sets here; the upscale sets bind colour, motion and
    // history. The view, sampler and layout are chosen together so that the HDR fallback is never
    // described with a depth layout.
    const VkImageView depthView = haveDepth ? vk->depth.view : hdrView;
    const VkSampler depthSampler =
        haveDepth && vk->depthSampler != VK_NULL_HANDLE ? vk->depthSampler : vk->hdrSampler;
    const VkImageLayout depthLayout =
        haveDepth ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    constexpr VkImageLayout kRead = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    // Crossed as in TAA: set 0 samples image 1 as history while image 0 is the target, and set 1
    // does the opposite.
    for (std::size_t i = 0; i < 2; ++i) {
        const VkImageView outView = vk->upscaleImages[i].view;
        const VkImageView historyView = vk->upscaleImages[1 - i].view;
        // Allocation is tried first regardless of the views. RunUpscalePass checks for a null set,
        // so a failed allocation makes it skip the frames that use that set.
        if (AllocateEffectSet(vk->upscaleSetLayout, vk->upscaleSets[i], vk->upscaleSetPools[i]) &&
            hdrView != VK_NULL_HANDLE && vk->motion.view != VK_NULL_HANDLE && historyView != VK_NULL_HANDLE) {
            WriteImageBinding(vkDevice, vk->upscaleSets[i], 0, hdrView, vk->upscaleSampler, kRead);
            WriteImageBinding(vkDevice, vk->upscaleSets[i], 1, vk->motion.view, vk->upscaleSampler, kRead);
            WriteImageBinding(vkDevice, vk->upscaleSets[i], 2, historyView, vk->upscaleSampler, kRead);
        }
        VkDescriptorSet& environment = vk->environmentSets[static_cast<std::size_t>(kUpscaleEnvironmentSlots[i])];
        if (AllocateEffectSet(vk->environmentSetLayout, environment, vk->upscaleEnvironmentPools[i]) &&
            outView != VK_NULL_HANDLE) {
            WriteImageBinding(vkDevice, environment, 0, outView, vk->hdrSampler, kRead);
            WriteImageBinding(vkDevice, environment, 1, depthView, depthSampler, depthLayout);
            // Placeholders until the environment writers bind their images.
            // Binding 3 is a 3D image in the composite, so it takes the
            // neutral volume rather than this 2D view.
            WriteImageBinding(vkDevice, environment, 2, outView, vk->hdrSampler, kRead);
            if (vk->aerialPlaceholder.view != VK_NULL_HANDLE) {
                WriteImageBinding(vkDevice, environment, 3, vk->aerialPlaceholder.view, vk->hdrSampler, kRead);
            }
            WriteImageBinding(vkDevice, environment, 4, outView, vk->hdrSampler, kRead);
        }
    }

    // Fresh images are in the undefined layout, while the sets and the pass expect
    // shader-read-only. The reset makes the first run transition both before anything samples
    // them.
    settings.upscaleHistoryReset = true;
    // The first run writes image 0 and binds image 1 as its unread history.
    upscaleIndex = 0;
    Log(LogLevel::Info, kLogCategory, "Upscale targets ready ({}x{} R16G16B16A16_SFLOAT, ping-pong)", displayWidth,
        displayHeight);
    return true;
}

// Accepts a partly built state, as each handle is tested or reset separately. The GPU must have
// finished with the objects, and the descriptor pools must still be alive for the sets to go back.
void Renderer::DestroyUpscaleTargets() {
    // Raised before the device check so that whatever is created next starts without history.
    settings.upscaleHistoryReset = true;
    if (!device) {
        return;
    }
    const VkDevice vkDevice = device->GetDevice();
    upscalePipeline.reset();
    upscaleFragmentShader.reset();
    upscaleVertexShader.reset();
    // Each set goes back to the pool recorded when it was allocated, which may be an overflow pool
    // rather than the main one.
    for (std::size_t i = 0; i < 2; ++i) {
        FreeEffectSet(vkDevice, vk->upscaleSetPools[i], vk->upscaleSets[i]);
        FreeEffectSet(vkDevice, vk->upscaleEnvironmentPools[i],
                vk->environmentSets[static_cast<std::size_t>(kUpscaleEnvironmentSlots[i])]);
    }
    if (vk->upscaleSetLayout != VK_NULL_HANDLE) {
        vkDestroyDescriptorSetLayout(vkDevice, vk->upscaleSetLayout, nullptr);
        vk->upscaleSetLayout = VK_NULL_HANDLE;
    }
    if (vk->upscaleSampler != VK_NULL_HANDLE) {
        vkDestroySampler(vkDevice, vk->upscaleSampler, nullptr);
        vk->upscaleSampler = VK_NULL_HANDLE;
    }
    for (OwnedImage& image : vk->upscaleImages) {
        DestroyOwnedImage(vkDevice, image);
    }
}

// Records one reconstruction into the current command buffer. The order is fixed: reset the pair
// if asked, make the HDR target readable, open the output for writing, draw, then return the
// output to its readable layout.
void Renderer::RunUpscalePass() {
    auto* pipeline = dynamic_cast<vulkan::VulkanPipelineBase*>(upscalePipeline.get());
    // Only the low bit counts, so index 7 draws into image 1 and reads image 0. As with TAA, the
    // caller side has to move the index on between runs.
    const std::uint32_t i = upscaleIndex & 1u;
    const OwnedImage& out = vk->upscaleImages[i];
    // Leaving early keeps a pending reset pending and upscaleRanThisFrame unchanged, so the next
    // run that does record still discards the history.
    if (pipeline == nullptr || out.image == VK_NULL_HANDLE || vk->upscaleImages[1 - i].image == VK_NULL_HANDLE ||
        vk->hdr.image == VK_NULL_HANDLE || vk->motion.image == VK_NULL_HANDLE ||
        vk->upscaleSets[i] == VK_NULL_HANDLE || !frameCommandBuffers[frameIndex]) {
        return;
    }
    const VkCommandBuffer cmd = frameCommandBuffers[frameIndex]->GetHandle();
    // Saved because two places need the same answer, the barrier here and the push data below, and
    // the setting is cleared at the end.
    const bool reset = settings.upscaleHistoryReset;
    const std::array<VkImage, 2> both = {vk->upscaleImages[0].image, vk->upscaleImages[1].image};
    if (reset) {
        // Both images start over, so the history can be bound (it is not read).
        // The source scope covers the last frames' composite reads and pass
        // writes of these images, which the discard must not overtake.
        Transition(cmd, both, 2, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                   VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
                   VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                   VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
    }
    if (!taaResolvedThisFrame) {
        // The resolve leaves the HDR target sampled; without it this pass
        // moves the target itself.
        vulkan::RenderGraph graph;
        const std::uint32_t hdr =
            graph.ImportImage("upscale.hdr", vk->hdr.image, VK_IMAGE_ASPECT_COLOR_BIT,
                              VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, RGAccess::ColorAttachmentWrite);
        // The empty callback is deliberate: the pass only carries the barrier that ends colour
        // writes and makes the target readable in fragment shaders.
        graph.AddPass("upscale.hdr.toSampled", {{hdr, RGAccess::FragmentSampled}}, [](VkCommandBuffer) {});
        graph.Execute(cmd);
    }
    // Transition takes a pair, but with a count of 1 the null second entry is not looked at.
    const std::array<VkImage, 2> output = {out.image, VK_NULL_HANDLE};
    // Only the output leaves the readable layout; the history is sampled during the draw and must
    // stay in it. Waiting on the fragment stage keeps the new writes behind earlier reads of this
    // image, and after a reset it also follows on from that barrier.
    Transition(cmd, output, 1, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
               VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
               VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);

    // The render area is the display size, matching the output image and not the smaller HDR
    // input.
    BeginFullscreenColorPass(cmd, out.view, {displayWidth, displayHeight});
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->GetPipeline());
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->GetLayout(), 0, 1, &vk->upscaleSets[i], 0,
                            nullptr);
    const UpscalePushData push = MakeUpscalePushData(reset);
    vkCmdPushConstants(cmd, pipeline->GetLayout(), VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                       sizeof(push), &push);
    // Three vertices and no vertex buffer: the vertex shader forms one triangle that covers the
    // target.
    vkCmdDraw(cmd, 3, 1, 0, 0);
    vkCmdEndRendering(cmd);

    // Makes the finished colour visible to fragment shaders, both for the composite in this frame
    // and for the next run, which samples this image as history. It has to follow the end of
    // rendering, as the attachment is in use until then.
    Transition(cmd, output, 1, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
               VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
               VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
    // Cleared only after a draw has been recorded, so from here on the output counts as history
    // for the next run.
    settings.upscaleHistoryReset = false;
    upscaleRanThisFrame = true;
}

}  // namespace kavo::rhi
