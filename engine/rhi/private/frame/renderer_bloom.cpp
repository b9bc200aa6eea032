// Bloom: a two-level pyramid below the HDR target. The bright parts of the
// frame are thresholded into the half-size level, blurred down into the
// quarter-size one, gathered back up and added onto the HDR target, so every
// later pass (motion vectors, TAA, upscaler, composite) sees the bloomed image.

#include <array>

#include "engine/core/log.h"
#include "engine/rhi/private/frame/bloom_sub_passes.h"
#include "engine/rhi/private/frame/frame_image.h"
#include "engine/rhi/private/frame/frame_rules.h"
#include "engine/rhi/private/frame/fullscreen_pass.h"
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

// Indexed in step with vk->bloomMips, so a further level needs a name here too.
constexpr std::array<const char*, 2> kMipNames = {"BloomMip0", "BloomMip1"};

/// Blend factor ONE and operation ADD in the pipeline description's numbering.
constexpr std::uint32_t kBlendOne = 1;
constexpr std::uint32_t kBlendAdd = 0;

/// An image of the chain with the layout and access it was last left in.
struct TrackedImage {
    VkImage image = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    VkExtent2D extent{0, 0};
    // As the old layout of a transition, UNDEFINED lets the driver drop the contents, so it only
    // suits an image about to be fully overwritten.
    VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
    RGAccess access = RGAccess::None;
};

}  // namespace

// Builds what RenderBloom needs: the two level images, a sampler, one descriptor set per source
// image, and two pipelines that differ only in blending. The HDR target must already exist,
// because the first set stores its view; a new HDR target or render size therefore needs the
// pyramid destroyed and built again. A false return leaves the objects made so far in place for
// DestroyBloomPyramid. A true return promises the pipelines but not every image or set, which
// RenderBloom checks itself.
bool Renderer::CreateBloomPyramid() {
    if (!device) {
        return false;
    }
    const VkDevice vkDevice = device->GetDevice();
    const BloomMipExtents mips = ComputeBloomMipExtents({renderWidth, renderHeight});
    // Kept beside the images because RenderBloom takes its render areas and sub-pass parameters
    // from these extents, so they have to match the sizes created below.
    vk->bloomMipExtents = {VkExtent2D{mips.mip0.width, mips.mip0.height}, VkExtent2D{mips.mip1.width, mips.mip1.height}};
    for (std::size_t i = 0; i < vk->bloomMips.size(); ++i) {
        OwnedImageDesc desc;
        desc.format = VK_FORMAT_R16G16B16A16_SFLOAT;
        desc.extent = {vk->bloomMipExtents[i].width, vk->bloomMipExtents[i].height, 1};
        // Each level is drawn into by one sub-pass and sampled by another, hence both usages.
        desc.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
        desc.debugName = kMipNames[i];
        vk->bloomMips[i] = CreateOwnedImage(*device, desc);
    }
    vk->bloomSampler =
        CreateFrameSampler(vkDevice, true, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, VK_SAMPLER_ADDRESS_MODE_REPEAT, 1.0f);

    const VkDescriptorSetLayoutBinding binding{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1,
                                               VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
    VkDescriptorSetLayoutCreateInfo layoutInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    layoutInfo.bindingCount = 1;
    layoutInfo.pBindings = &binding;
    if (CheckVk(vkCreateDescriptorSetLayout(vkDevice, &layoutInfo, nullptr, &vk->bloomSetLayout)) != VK_SUCCESS) {
        vk->bloomSetLayout = VK_NULL_HANDLE;
    }

    bloomVertexShader = vulkan::MakeShaderModule(*device, ShaderStage::Vertex, FindShaderCode("fullscreen_uv.vert"));
    bloomFragmentShader = vulkan::MakeShaderModule(*device, ShaderStage::Fragment, FindShaderCode("bloom.frag"));
    // The images, sampler and set layout already exist here; without pipelines RenderBloom does
    // nothing with them.
    if (!bloomVertexShader || !bloomFragmentShader) {
        Log(LogLevel::Warning, kLogCategory, "Bloom shaders missing — pyramid bloom disabled");
        return false;
    }
    // Both pipelines are built on this layout. If it is missing they stay unmade, and the check
    // below reports the failure.
    if (vk->bloomSetLayout != VK_NULL_HANDLE) {
        GraphicsPipelineDesc desc =
            FullscreenPipelineDesc(bloomVertexShader.get(), bloomFragmentShader.get(), Format::RGBA16Float, vk->bloomSetLayout);
        bloomPipeline = device->CreateGraphicsPipeline(desc);
        // The description is reused after the overwriting pipeline has been made from it, so the
        // second pipeline differs in blending alone. Factors ONE and ONE with ADD give source +
        // destination: 0.25 drawn over 0.5 leaves 0.75.
        desc.blendEnable = true;
        desc.srcColorBlend = kBlendOne;
        desc.dstColorBlend = kBlendOne;
        desc.colorBlendOp = kBlendAdd;
        desc.srcAlphaBlend = kBlendOne;
        desc.dstAlphaBlend = kBlendOne;
        desc.alphaBlendOp = kBlendAdd;
        bloomAdditivePipeline = device->CreateGraphicsPipeline(desc);
    }
    // The two are useful only as a pair, so when one fails the other is dropped as well.
    if (!bloomPipeline || !bloomAdditivePipeline) {
        Log(LogLevel::Warning, kLogCategory, "Bloom pipeline creation failed");
        bloomPipeline.reset();
        bloomAdditivePipeline.reset();
        return false;
    }

    // The order, HDR target then level 0 then level 1, is the numbering RenderBloom uses for its
    // images and for a sub-pass's source; changing it in one place would make draws sample the
    // wrong image.
    const std::array<VkImageView, 3> sources = {vk->hdr.view, vk->bloomMips[0].view, vk->bloomMips[1].view};
    for (std::size_t i = 0; i < sources.size(); ++i) {
        // Allocation is tested first, so a set may exist without being written when its view is
        // null; RenderBloom tests the level views as well as the sets for that reason.
        if (!AllocateEffectSet(vk->bloomSetLayout, vk->bloomSets[i], vk->bloomSetPools[i]) ||
            sources[i] == VK_NULL_HANDLE) {
            continue;
        }
        // The layout named here must be the one the image is in when sampled, which is what each
        // sub-pass moves its source to.
        const VkDescriptorImageInfo image{vk->bloomSampler, sources[i], VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        write.dstSet = vk->bloomSets[i];
        write.dstBinding = 0;
        write.descriptorCount = 1;
        write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        write.pImageInfo = &image;
        vkUpdateDescriptorSets(vkDevice, 1, &write, 0, nullptr);
    }
    Log(LogLevel::Info, kLogCategory, "Bloom pyramid online ({}x{} → {}x{}, 2-mip)", mips.mip0.width,
        mips.mip0.height, mips.mip1.width, mips.mip1.height);
    return true;
}

// Releases whatever CreateBloomPyramid managed to make and nulls it, so it also works after a
// partial creation or when called twice. The GPU must have finished with all of it, and the device
// must still exist, or nothing is released.
void Renderer::DestroyBloomPyramid() {
    if (!device) {
        return;
    }
    const VkDevice vkDevice = device->GetDevice();
    bloomAdditivePipeline.reset();
    bloomPipeline.reset();
    bloomFragmentShader.reset();
    bloomVertexShader.reset();
    for (std::size_t i = 0; i < vk->bloomSets.size(); ++i) {
        // A set can only be freed to the pool it came from, which is why the pool is remembered
        // per set. The pool itself is not destroyed here.
        if (vk->bloomSets[i] != VK_NULL_HANDLE && vk->bloomSetPools[i] != VK_NULL_HANDLE) {
            CheckVk(vkFreeDescriptorSets(vkDevice, vk->bloomSetPools[i], 1, &vk->bloomSets[i]));
        }
        vk->bloomSets[i] = VK_NULL_HANDLE;
        vk->bloomSetPools[i] = VK_NULL_HANDLE;
    }
    if (vk->bloomSetLayout != VK_NULL_HANDLE) {
        vkDestroyDescriptorSetLayout(vkDevice, vk->bloomSetLayout, nullptr);
        vk->bloomSetLayout = VK_NULL_HANDLE;
    }
    if (vk->bloomSampler != VK_NULL_HANDLE) {
        vkDestroySampler(vkDevice, vk->bloomSampler, nullptr);
        vk->bloomSampler = VK_NULL_HANDLE;
    }
    for (OwnedImage& mip : vk->bloomMips) {
        DestroyOwnedImage(vkDevice, mip);
    }
    vk->bloomMipExtents = {};
}

// Records the bloom sub-passes into this frame's command buffer, outside any rendering scope,
// because each one begins and ends its own. All checks come before the first command, so a missing
// object skips the effect as a whole and leaves the HDR target as the scene pass left it.
void Renderer::RenderBloom() {
    // A dynamic_cast of a null pointer gives null, so a pipeline that was never made is caught by
    // the same check as one of another type.
    auto* overwrite = dynamic_cast<vulkan::VulkanPipelineBase*>(bloomPipeline.get());
    auto* additive = dynamic_cast<vulkan::VulkanPipelineBase*>(bloomAdditivePipeline.get());
    if (!settings.bloom || overwrite == nullptr || additive == nullptr || vk->hdr.image == VK_NULL_HANDLE ||
        !frameCommandBuffers[frameIndex]) {
        return;
    }
    for (std::size_t i = 0; i < 2; ++i) {
        // Set i + 1 samples level i, as set 0 belongs to the HDR target.
        if (vk->bloomMips[i].view == VK_NULL_HANDLE || vk->bloomSets[i + 1] == VK_NULL_HANDLE) {
            return;
        }
    }
    if (vk->bloomSets[0] == VK_NULL_HANDLE) {
        return;
    }
    const VkCommandBuffer cmd = frameCommandBuffers[frameIndex]->GetHandle();

    // The scene pass left the HDR target a colour attachment; the levels hold
    // nothing worth keeping from the last frame.
    std::array<TrackedImage, 3> images{};
    images[0] = {vk->hdr.image, vk->hdr.view, {renderWidth, renderHeight}, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                 RGAccess::ColorAttachmentWrite};
    for (std::size_t i = 0; i < 2; ++i) {
        images[i + 1] = {vk->bloomMips[i].image, vk->bloomMips[i].view, vk->bloomMipExtents[i],
                         VK_IMAGE_LAYOUT_UNDEFINED, RGAccess::None};
    }

    // Draws one sub-pass: moves the two images into place, records their new state, then draws a
    // triangle over the destination. The state carries from one call to the next through images,
    // so the calls must be made in the order the GPU will run them.
    const auto subPass = [&](const BloomSubPass& pass) {
        TrackedImage& source = images[static_cast<std::size_t>(pass.source)];
        TrackedImage& destination = images[static_cast<std::size_t>(pass.destination)];
        {
            // The graph is used only for its barriers, hence the empty pass body. They have to be
            // recorded before vkCmdBeginRendering, since layout transitions are not allowed inside
            // a dynamic rendering scope.
            vulkan::RenderGraph graph;
            const std::uint32_t from =
                graph.ImportImage(pass.name, source.image, VK_IMAGE_ASPECT_COLOR_BIT, source.layout, source.access);
            const std::uint32_t to = graph.ImportImage(pass.name, destination.image, VK_IMAGE_ASPECT_COLOR_BIT,
                                                       destination.layout, destination.access);
            graph.AddPass(pass.name, {{from, RGAccess::FragmentSampled}, {to, RGAccess::ColorAttachmentWrite}},
                          [](VkCommandBuffer) {});
            graph.Execute(cmd);
        }
        // The graph ends with its block, so the new state is noted by hand for the next import. A
        // level that was just drawn into is thus imported as a colour attachment when the next
        // sub-pass samples it.
        source.layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        source.access = RGAccess::FragmentSampled;
        destination.layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        destination.access = RGAccess::ColorAttachmentWrite;

        // The additive draws keep what the destination holds; the overwriting
        // ones cover every pixel.
        VkRenderingAttachmentInfo color{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
        color.imageView = destination.view;
        color.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        color.loadOp = pass.additive ? VK_ATTACHMENT_LOAD_OP_LOAD : VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
        // Render area, viewport and scissor all follow the destination, whose size differs from
        // the source's whenever a sub-pass goes between levels.
        rendering.renderArea = {{0, 0}, destination.extent};
        rendering.layerCount = 1;
        rendering.colorAttachmentCount = 1;
        rendering.pColorAttachments = &color;
        vkCmdBeginRendering(cmd, &rendering);
        const VkViewport viewport{0.0f, 0.0f, static_cast<float>(destination.extent.width),
                                  static_cast<float>(destination.extent.height), 0.0f, 1.0f};
        vkCmdSetViewport(cmd, 0, 1, &viewport);
        const VkRect2D scissor{{0, 0}, destination.extent};
        vkCmdSetScissor(cmd, 0, 1, &scissor);

        vulkan::VulkanPipelineBase* pipeline = pass.additive ? additive : overwrite;
        vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->GetPipeline());
        // The source number picks the descriptor set just as it picks the tracked image above, so
        // the set bound is the one for the image moved to sampling.
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->GetLayout(), 0, 1,
                                &vk->bloomSets[static_cast<std::size_t>(pass.source)], 0, nullptr);
        // Vulkan requires the stage flags to name every stage of the layout's push constant range
        // that covers these bytes, so they must change together with the pipeline description.
        vkCmdPushConstants(cmd, pipeline->GetLayout(), VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                           sizeof(pass.push), &pass.push);
        vkCmdDraw(cmd, 3, 1, 0, 0);
        vkCmdEndRendering(cmd);
    };

    const BloomMipExtents mips{{vk->bloomMipExtents[0].width, vk->bloomMipExtents[0].height},
                               {vk->bloomMipExtents[1].width, vk->bloomMipExtents[1].height}};
    // Nothing restores layouts after the loop. The HDR target is a colour attachment again only
    // because the last sub-pass to touch it writes it, and CompositeToSwapchain imports it in that
    // layout.
    for (const BloomSubPass& pass :
         MakeBloomSubPasses({renderWidth, renderHeight}, mips, settings.bloomThreshold, settings.bloomIntensity)) {
        subPass(pass);
    }
}

}  // namespace kavo::rhi
