// Temporal anti-aliasing: the two images that take turns as output and
// history, their descriptor sets and pipeline, and the resolve recorded
// before the composite.

#include <array>
#include <span>

#include "engine/core/log.h"
#include "engine/rhi/private/frame/descriptor_writes.h"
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

// Blends the render-size HDR frame with the previous resolved frame, letting two images swap roles
// as output and history. Creation builds both images, one pipeline and, for each image, a resolve
// set that samples the other one and an environment set that exposes it to the composite. The
// resolve picks its pair from the low bit of taaIndex, moves the inputs to readable layouts, draws
// and then records the matrix and flags the next frame depends on. Teardown must run while the
// descriptor pools still exist, because the sets are handed back to the pool they came from.
constexpr std::array<const char*, 2> kTaaImageNames = {"TAAPing", "TAAPong"};
// Entry i names the environment set that shows TAA image i, so this order must match taaImages and
// kTaaImageNames.
constexpr std::array<EnvironmentSet, 2> kTaaEnvironmentSlots = {EnvironmentSet::TaaPing, EnvironmentSet::TaaPong};

}  // namespace

// Allocates one set and reports which pool supplied it, so that FreeEffectSet can later return it
// to that same pool. Both outputs are cleared first: on any failure the caller holds null handles
// instead of stale ones from an earlier allocation. The upscaler allocates its sets through here
// as well.
bool Renderer::AllocateEffectSet(VkDescriptorSetLayout layout, VkDescriptorSet& set, VkDescriptorPool& pool) {
    set = VK_NULL_HANDLE;
    pool = VK_NULL_HANDLE;
    if (!device || layout == VK_NULL_HANDLE || vk->descriptorPool == VK_NULL_HANDLE) {
        return false;
    }
    VkDescriptorSetAllocateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    info.descriptorPool = vk->descriptorPool;
    info.descriptorSetCount = 1;
    info.pSetLayouts = &layout;
    // AllocateDescriptorSets moves on to an overflow pool when the main one
    // is full and leaves the pool it used in the info.
    if (CheckVk(static_cast<VkResult>(AllocateDescriptorSets(&info, &set))) != VK_SUCCESS) {
        set = VK_NULL_HANDLE;
        return false;
    }
    // Read back from the info rather than from vk->descriptorPool, since the two differ once an
    // overflow pool has been used.
    pool = info.descriptorPool;
    return true;
}

// Needs the HDR sampler and the environment set layout to exist already. A false return can leave
// images, the layout or shaders behind; DestroyTAATargets copes with such a partial state because
// it checks or resets each piece on its own. Missing shaders or a failed pipeline also switch
// settings.taa off, while the first guard leaves the setting as it was.
bool Renderer::CreateTAATargets() {
    if (!device || vk->hdrSampler == VK_NULL_HANDLE || vk->environmentSetLayout == VK_NULL_HANDLE) {
        return false;
    }
    const VkDevice vkDevice = device->GetDevice();
    for (std::size_t i = 0; i < vk->taaImages.size(); ++i) {
        OwnedImageDesc desc;
        desc.format = VK_FORMAT_R16G16B16A16_SFLOAT;
        desc.extent.width = renderWidth;
        desc.extent.height = renderHeight;
        // Transfer source: the resolved frame can be read back like the HDR one.
        desc.usage =
            VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
        desc.debugName = kTaaImageNames[i];
        vk->taaImages[i] = CreateOwnedImage(*device, desc);
    }

    // Binding 0 is the HDR frame, 1 the history and 2 the depth. The writes further down use the
    // same numbers.
    std::array<VkDescriptorSetLayoutBinding, 3> bindings{};
    for (std::uint32_t b = 0; b < bindings.size(); ++b) {
        bindings[b] = {b, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
    }
    VkDescriptorSetLayoutCreateInfo layoutInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    layoutInfo.bindingCount = static_cast<std::uint32_t>(bindings.size());
    layoutInfo.pBindings = bindings.data();
    if (CheckVk(vkCreateDescriptorSetLayout(vkDevice, &layoutInfo, nullptr, &vk->taaSetLayout)) != VK_SUCCESS) {
        // A null layout makes the pipeline step below be skipped, so this failure ends in the
        // pipeline warning and not in a separate return.
        vk->taaSetLayout = VK_NULL_HANDLE;
    }

    const auto module = [this](ShaderStage stage, const char* name) -> std::unique_ptr<vulkan::VulkanShaderModule> {
        const std::span<const std::uint32_t> words = FindShaderCode(name);
        // The length is passed in bytes, not words: 500 SPIR-V words go in as 2000. Code that was
        // not found gives a null module, which the check below turns into disabled TAA.
        return words.empty() ? nullptr : device->CreateShaderModule(stage, words.data(), words.size_bytes());
    };
    taaVertexShader = module(ShaderStage::Vertex, "fullscreen_uv.vert");
    taaFragmentShader = module(ShaderStage::Fragment, "taa_resolve.frag");
    if (!taaVertexShader || !taaFragmentShader) {
        Log(LogLevel::Warning, kLogCategory, "TAA shaders missing — TAA disabled");
        settings.taa = false;
        return false;
    }
    if (vk->taaSetLayout != VK_NULL_HANDLE) {
        // RGBA16Float has to agree with the format of the TAA images, as dynamic rendering
        // requires the pipeline and attachment formats to match.
        GraphicsPipelineDesc desc =
            FullscreenPipelineDesc(taaVertexShader.get(), taaFragmentShader.get(), Format::RGBA16Float, vk->taaSetLayout);
        taaPipeline = device->CreateGraphicsPipeline(desc);
    }
    if (!taaPipeline) {
        Log(LogLevel::Warning, kLogCategory, "TAA pipeline creation failed — TAA disabled");
        settings.taa = false;
        return false;
    }

    // Depth is read through the HDR sampler unless the device cannot filter
    // it linearly; without depth the HDR image stands in.
    const VkImageView hdrView = vk->hdr.view;
    const bool haveDepth = vk->depth.view != VK_NULL_HANDLE;
    const VkImageView depthView = haveDepth ? vk->depth.view : hdrView;
    const VkSampler depthSampler =
        haveDepth && vk->depthSampler != VK_NULL_HANDLE ? vk->depthSampler : vk->hdrSampler;
    const VkImageLayout depthLayout =
        haveDepth ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    constexpr VkImageLayout kRead = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    // Set i belongs to the frame that writes image i, so it samples image 1 - i: set 0 reads image
    // 1 while image 0 is drawn, and set 1 the reverse. No image is then sampled and written in the
    // same pass.
    for (std::size_t i = 0; i < 2; ++i) {
        const VkImageView outView = vk->taaImages[i].view;
        const VkImageView historyView = vk->taaImages[1 - i].view;
        // The allocation stands first in the condition so that it runs whatever the views are. A
        // missing view leaves the set allocated but unwritten.
        if (AllocateEffectSet(vk->taaSetLayout, vk->taaSets[i], vk->taaSetPools[i]) && hdrView != VK_NULL_HANDLE &&
            historyView != VK_NULL_HANDLE) {
            WriteImageBinding(vkDevice, vk->taaSets[i], 0, hdrView, vk->hdrSampler, kRead);
            WriteImageBinding(vkDevice, vk->taaSets[i], 1, historyView, vk->hdrSampler, kRead);
            WriteImageBinding(vkDevice, vk->taaSets[i], 2, depthView, depthSampler, depthLayout);
        }
        // A reference into the shared environment array, so the allocation fills the slot directly
        // and teardown can find it there.
        VkDescriptorSet& environment = vk->environmentSets[static_cast<std::size_t>(kTaaEnvironmentSlots[i])];
        if (AllocateEffectSet(vk->environmentSetLayout, environment, vk->taaEnvironmentPools[i]) &&
            outView != VK_NULL_HANDLE) {
            WriteImageBinding(vkDevice, environment, 0, outView, vk->hdrSampler, kRead);
            WriteImageBinding(vkDevice, environment, 1, depthView, depthSampler, depthLayout);
            // Placeholders until the environment writers bind the sky view and
            // aerial tables; binding 3 is a 3D image, so it takes the neutral
            // volume rather than a 2D view.
            WriteImageBinding(vkDevice, environment, 2, outView, vk->hdrSampler, kRead);
            if (vk->aerialPlaceholder.view != VK_NULL_HANDLE) {
                WriteImageBinding(vkDevice, environment, 3, vk->aerialPlaceholder.view, vk->hdrSampler, kRead);
            }
        }
    }
    // The composite reads the visibility ids at binding 10 of these sets too.
    WriteVisibilityDescriptors();

    RegisterRendererCommands(MakeSettingsCommands());
    return true;
}

// Tolerates targets that were only partly created and can be called repeatedly. The device must be
// done with these objects; shutdown waits for idle first and calls this before the descriptor
// infrastructure goes.
void Renderer::DestroyTAATargets() {
    // Cleared even without a device, so that images made later are not taken for a usable history.
    settings.taaHistoryValid = false;
    if (!device) {
        return;
    }
    const VkDevice vkDevice = device->GetDevice();
    taaPipeline.reset();
    taaFragmentShader.reset();
    taaVertexShader.reset();
    for (std::size_t i = 0; i < 2; ++i) {
        FreeEffectSet(vkDevice, vk->taaSetPools[i], vk->taaSets[i]);
        FreeEffectSet(vkDevice, vk->taaEnvironmentPools[i],
                      vk->environmentSets[static_cast<std::size_t>(kTaaEnvironmentSlots[i])]);
    }
    if (vk->taaSetLayout != VK_NULL_HANDLE) {
        vkDestroyDescriptorSetLayout(vkDevice, vk->taaSetLayout, nullptr);
        vk->taaSetLayout = VK_NULL_HANDLE;
    }
    for (OwnedImage& image : vk->taaImages) {
        DestroyOwnedImage(vkDevice, image);
    }
}

// Records the resolve into the current frame's command buffer. It must come after the scene has
// written the HDR target, which is imported here as a colour attachment that was just written.
void Renderer::ResolveTAA() {
    auto* pipeline = dynamic_cast<vulkan::VulkanPipelineBase*>(taaPipeline.get());
    // The low bit selects the output: index 4 writes image 0 and reads image 1, index 5 writes
    // image 1 and reads image 0. The index has to change between resolves for the last output to
    // become the history; this method does not change it.
    const std::uint32_t i = taaIndex & 1u;
    const OwnedImage& out = vk->taaImages[i];
    const OwnedImage& history = vk->taaImages[1 - i];
    // Returning here leaves taaResolvedThisFrame and the history state alone, and the HDR target
    // keeps its layout.
    if (pipeline == nullptr || vk->hdr.image == VK_NULL_HANDLE || out.image == VK_NULL_HANDLE ||
        history.image == VK_NULL_HANDLE || vk->taaSets[i] == VK_NULL_HANDLE || !frameCommandBuffers[frameIndex]) {
        return;
    }
    const VkCommandBuffer cmd = frameCommandBuffers[frameIndex]->GetHandle();
    const bool historyValid = settings.taaHistoryValid;
    {
        vulkan::RenderGraph graph;
        std::vector<vulkan::RGResourceAccess> accesses;
        accesses.push_back({graph.ImportImage("taa.hdr", vk->hdr.image, VK_IMAGE_ASPECT_COLOR_BIT,
                                              VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, RGAccess::ColorAttachmentWrite),
                            RGAccess::FragmentSampled});
        // An invalid history holds nothing worth keeping (new, or left in an
        // unknown state); the shader does not read it then.
        accesses.push_back(
            {historyValid ? graph.ImportImage("taa.history", history.image, VK_IMAGE_ASPECT_COLOR_BIT,
                                              VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, RGAccess::ColorAttachmentWrite)
                          : graph.ImportImage("taa.history", history.image, VK_IMAGE_ASPECT_COLOR_BIT,
                                              VK_IMAGE_LAYOUT_UNDEFINED, RGAccess::None),
             RGAccess::FragmentSampled});
        // Starting from the undefined layout drops the old contents, which is fine because a
        // full-screen draw replaces them.
        accesses.push_back({graph.ImportImage("taa.out", out.image, VK_IMAGE_ASPECT_COLOR_BIT,
                                              VK_IMAGE_LAYOUT_UNDEFINED, RGAccess::None),
                            RGAccess::ColorAttachmentWrite});
        // Depth is already in its read-only layout, the one the descriptor names, and stays there.
        // Without depth the set samples the HDR view, whose transition is listed above.
        if (vk->depth.image != VK_NULL_HANDLE) {
            accesses.push_back(
                {graph.ImportImage("taa.depth", vk->depth.image, VK_IMAGE_ASPECT_DEPTH_BIT,
                                   VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, RGAccess::FragmentDepthSampled),
                 RGAccess::FragmentDepthSampled});
        }
        // The pass draws nothing; it exists so that the graph issues the barriers. They are
        // recorded before rendering begins because layout changes do not belong inside a dynamic
        // rendering scope.
        graph.AddPass("taa.toReadAndWrite", std::move(accesses), [](VkCommandBuffer) {});
        graph.Execute(cmd);
    }

    BeginFullscreenColorPass(cmd, out.view, {renderWidth, renderHeight});
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->GetPipeline());
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->GetLayout(), 0, 1, &vk->taaSets[i], 0,
                            nullptr);
    // Must be built before taaPrevViewProj is overwritten below, or both matrices would be the
    // same and camera motion would vanish from the reprojection.
    const TaaPushData push =
        MakeTaaPushData(taaPrevViewProj, currentViewProj, renderWidth, renderHeight, historyValid, settings.taaSharpen);
    vkCmdPushConstants(cmd, pipeline->GetLayout(), VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                       sizeof(push), &push);
    vkCmdDraw(cmd, 3, 1, 0, 0);
    vkCmdEndRendering(cmd);

    // Set only once the draw is recorded. The push data used the value saved at the top, so a
    // first resolve still runs as one without history.
    settings.taaHistoryValid = true;
    taaPrevViewProj = currentViewProj;
    // Tells RunUpscalePass that the HDR target is already in its sampled layout.
    taaResolvedThisFrame = true;
}

}  // namespace kavo::rhi
