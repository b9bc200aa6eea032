// The visibility-buffer resolve: one full-screen triangle in the scene scope
// that turns each pixel's visibility id back into its triangle and shades it
// with the instance's material and the scene's lights. Its inputs are the
// mesh-array set (every slot's meshlet buffers) and, per frame slot, the id
// image with that slot's instance array, so a frame still in flight keeps
// reading the instances it was recorded with.
//
// Start-up makes the inputs alone: the graphics pipeline (the costliest of
// the meshlet path, 0.4 s of a software device's start) waits for the first
// frame that draws the resolve, i.e. the first with r.meshlet_demo on, and
// is made then, before that frame records its draw.

#include <array>
#include <optional>
#include <vector>

#include "engine/core/log.h"
#include "engine/rhi/buffer_usage.h"
#include "engine/rhi/private/frame/taa_jitter.h"
#include "engine/rhi/private/meshlets/meshlet_resolve_inputs.h"
#include "engine/rhi/private/meshlets/meshlet_resolve_pipeline.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/scene/scene_draw_state.h"
#include "engine/rhi/private/vulkan/bindless_texture_registry.h"
#include "engine/rhi/private/vulkan/pipeline_desc.h"
#include "engine/rhi/private/vulkan/vulkan_check.h"
#include "engine/rhi/private/vulkan/vulkan_device.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;
using vulkan::CheckVk;
using vulkan::kLogCategory;


VkDescriptorSet AllocateSet(Renderer& renderer, VkDescriptorSetLayout layout) {
    VkDescriptorSetAllocateInfo allocate{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    allocate.descriptorPool = renderer.vk->descriptorPool;
    allocate.descriptorSetCount = 1;
    allocate.pSetLayouts = &layout;
    VkDescriptorSet set = VK_NULL_HANDLE;
    if (CheckVk(static_cast<VkResult>(renderer.AllocateDescriptorSets(&allocate, &set))) != VK_SUCCESS) {
        return VK_NULL_HANDLE;
    }
    return set;
}

VkDescriptorSetLayout CreateLayout(VkDevice device, const std::vector<VkDescriptorSetLayoutBinding>& bindings) {
    VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    info.bindingCount = static_cast<std::uint32_t>(bindings.size());
    info.pBindings = bindings.data();
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    if (CheckVk(vkCreateDescriptorSetLayout(device, &info, nullptr, &layout)) != VK_SUCCESS) {
        return VK_NULL_HANDLE;
    }
    return layout;
}

// The resolve pipeline's description over the renderer's layouts, or nothing
// (with the reason logged) when a set it needs is unavailable.
std::optional<GraphicsPipelineDesc> ResolvePipelineDesc(Renderer& renderer) {
    const MeshletObjects& m = renderer.vk->meshlets;
    GraphicsPipelineDesc desc;
    desc.vertexShader = renderer.compositeVertexShader.get();
    desc.fragmentShader = m.resolveFragmentShader.get();
    desc.topology = 3;
    desc.cullMode = 0;
    desc.frontFace = 0;
    desc.depthTest = true;
    desc.depthWrite = true;
    desc.depthCompare = 3;
    desc.blendEnable = false;
    desc.colorFormats = {Format::RGBA16Float, Format::RGBA8Unorm, Format::Undefined};
    desc.depthFormat = Format::D32Float;
    desc.setLayouts = {m.meshArraySetLayout, m.resolveInputSetLayout, renderer.vk->sceneSetLayout};
    if (!renderer.bindlessRegistry || renderer.bindlessRegistry->GetDescriptorSet() == VK_NULL_HANDLE) {
        Log(LogLevel::Warning, kLogCategory, "Meshlet resolve pipeline skipped \xE2\x80\x94 bindless registry unavailable");
        return std::nullopt;
    }
    desc.setLayouts.push_back(renderer.bindlessRegistry->GetDescriptorSetLayout());
    if (renderer.vk->shadowSetLayout == VK_NULL_HANDLE || renderer.vk->shadowSet == VK_NULL_HANDLE) {
        Log(LogLevel::Warning, kLogCategory, "Meshlet resolve pipeline skipped \xE2\x80\x94 shadow set unavailable");
        return std::nullopt;
    }
    desc.setLayouts.push_back(renderer.vk->shadowSetLayout);
    if (renderer.vk->skySetLayout == VK_NULL_HANDLE || renderer.vk->skySet == VK_NULL_HANDLE) {
        Log(LogLevel::Warning, kLogCategory, "Meshlet resolve pipeline skipped \xE2\x80\x94 environment set unavailable");
        return std::nullopt;
    }
    desc.setLayouts.push_back(renderer.vk->skySetLayout);
    return desc;
}

}  // namespace

bool MakeMeshletResolvePipeline(Renderer& renderer) {
    if (!renderer.device || !renderer.vk) {
        return false;
    }
    MeshletObjects& m = renderer.vk->meshlets;
    if (m.resolvePipeline) {
        return true;
    }
    if (!m.resolvePipelinePending) {
        return false;
    }
    m.resolvePipelinePending = false;  // one attempt: a failure is logged once, not every frame
    if (!m.resolveFragmentShader || !renderer.compositeVertexShader) {
        Log(LogLevel::Error, kLogCategory, "Meshlet resolve pipeline create failed");
        return false;
    }
    const std::optional<GraphicsPipelineDesc> desc = ResolvePipelineDesc(renderer);
    if (!desc) {
        return false;
    }
    // Six sets and eight arrays of 569 storage buffers (plus the scene set's
    // and the instance array) in the fragment stage: a device below those
    // limits could not take the layout, so it gets no resolve.
    VkPhysicalDeviceProperties properties{};
    vkGetPhysicalDeviceProperties(renderer.device->GetPhysicalDevice(), &properties);
    const std::uint32_t storageBuffers = kMeshArrayBindings * Renderer::kMeshSlotCount + 16;
    if (properties.limits.maxBoundDescriptorSets >= desc->setLayouts.size() &&
        properties.limits.maxPerStageDescriptorStorageBuffers >= storageBuffers &&
        properties.limits.maxDescriptorSetStorageBuffers >= storageBuffers &&
        properties.limits.maxPushConstantsSize >= sizeof(MeshletResolvePush)) {
        m.resolvePipeline = renderer.device->CreateGraphicsPipeline(*desc);
    }
    if (!m.resolvePipeline) {
        Log(LogLevel::Error, kLogCategory, "Meshlet resolve pipeline create failed");
        return false;
    }
    Log(LogLevel::Info, kLogCategory, "Meshlet resolve pipeline online (deferred shade from VID)");
    return true;
}

bool Renderer::CreateMeshletResolvePipeline() {
    if (!device || !vk) {
        return false;
    }
    MeshletObjects& m = vk->meshlets;
    if (m.resolvePipeline) {
        return true;
    }
    if (!m.resolveFragmentShader || !compositeVertexShader || m.setLayout == VK_NULL_HANDLE ||
        vk->descriptorPool == VK_NULL_HANDLE) {
        return false;
    }
    const VkDevice vkDevice = device->GetDevice();
    // One instance array per frame slot: the visibility pass of one frame must
    // not rewrite the records the previous frame's resolve may still read.
    for (auto& buffer : m.instanceBuffers) {
        if (!buffer) {
            buffer = device->CreateBuffer(BufferUsage::Storage, kMeshletInstanceArrayBytes, nullptr);
        }
        if (!buffer) {
            Log(LogLevel::Error, kLogCategory, "Meshlet instance SSBO create failed");
            return false;
        }
    }
    if (m.meshArraySetLayout == VK_NULL_HANDLE) {
        std::vector<VkDescriptorSetLayoutBinding> bindings(kMeshArrayBindings);
        for (std::uint32_t k = 0; k < kMeshArrayBindings; ++k) {
            bindings[k] = {k, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, kMeshSlotCount, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
        }
        m.meshArraySetLayout = CreateLayout(vkDevice, bindings);
    }
    if (m.meshArraySet == VK_NULL_HANDLE && m.meshArraySetLayout != VK_NULL_HANDLE) {
        m.meshArraySet = AllocateSet(*this, m.meshArraySetLayout);
        if (m.meshArraySet != VK_NULL_HANDLE) {
            WriteMeshArrayDescriptors();
        }
    }
    if (m.resolveInputSetLayout == VK_NULL_HANDLE) {
        m.resolveInputSetLayout = CreateLayout(
            vkDevice, {{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
                       {1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}});
    }
    if (m.resolveInputSetLayout != VK_NULL_HANDLE) {
        for (VkDescriptorSet& set : m.resolveInputSets) {
            if (set == VK_NULL_HANDLE) {
                set = AllocateSet(*this, m.resolveInputSetLayout);
            }
        }
    }

    // The pipeline itself is made by the first frame that draws the resolve
    // (MakeMeshletResolvePipeline); its sets must exist now, so a missing one
    // is reported at start-up as before.
    if (!ResolvePipelineDesc(*this)) {
        return false;
    }
    m.resolvePipelinePending = true;
    WriteResolveInputSet();
    return true;
}

void Renderer::WriteResolveInputSet() {
    if (!device || !vk) {
        return;
    }
    const MeshletObjects& m = vk->meshlets;
    if (m.idImage.view == VK_NULL_HANDLE || m.idSampler == VK_NULL_HANDLE) {
        return;
    }
    const VkDescriptorImageInfo image{m.idSampler, m.idImage.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    for (std::uint32_t slot = 0; slot < kFramesInFlight; ++slot) {
        const VkDescriptorSet set = m.resolveInputSets[slot];
        if (set == VK_NULL_HANDLE) {
            continue;
        }
        std::array<VkWriteDescriptorSet, 2> writes{};
        writes[0] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        writes[0].dstSet = set;
        writes[0].dstBinding = 0;
        writes[0].descriptorCount = 1;
        writes[0].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        writes[0].pImageInfo = &image;
        std::uint32_t count = 1;
        VkDescriptorBufferInfo buffer{};
        if (const vulkan::VulkanBuffer* instances = m.instanceBuffers[slot].get()) {
            buffer = {instances->GetHandle(), 0, kMeshletInstanceArrayBytes};
            writes[1] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
            writes[1].dstSet = set;
            writes[1].dstBinding = 1;
            writes[1].descriptorCount = 1;
            writes[1].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
            writes[1].pBufferInfo = &buffer;
            count = 2;
        }
        vkUpdateDescriptorSets(device->GetDevice(), count, writes.data(), 0, nullptr);
    }
}

void Renderer::WriteMeshArrayDescriptors() {
    if (!device || !vk || vk->meshlets.meshArraySet == VK_NULL_HANDLE) {
        return;
    }
    MeshletObjects& m = vk->meshlets;
    const auto& slots = vk->meshletBuffers;
    const auto has = [&slots](std::uint32_t slot, std::uint32_t buffer) {
        return slot < kMeshSlotCount && buffer < slots[slot].buffers.size() && slots[slot].buffers[buffer] != nullptr;
    };
    const std::optional<std::uint32_t> fallback = MeshArrayFallbackSlot(kMeshSlotCount, has);
    if (!fallback) {
        return;  // no slot has meshlet buffers yet
    }
    std::vector<VkDescriptorBufferInfo> infos(static_cast<std::size_t>(kMeshArrayBindings) * kMeshSlotCount);
    for (std::uint32_t k = 0; k < kMeshArrayBindings; ++k) {
        for (std::uint32_t s = 0; s < kMeshSlotCount; ++s) {
            const MeshArraySource source = ChooseMeshArraySource(s, k, *fallback, has);
            const vulkan::VulkanBuffer& buffer = *slots[source.slot].buffers[source.buffer];
            infos[static_cast<std::size_t>(k) * kMeshSlotCount + s] = {buffer.GetHandle(), 0, VK_WHOLE_SIZE};
        }
    }
    std::array<VkWriteDescriptorSet, kMeshArrayBindings> writes{};
    for (std::uint32_t k = 0; k < kMeshArrayBindings; ++k) {
        writes[k] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        writes[k].dstSet = m.meshArraySet;
        writes[k].dstBinding = k;
        writes[k].dstArrayElement = 0;
        writes[k].descriptorCount = kMeshSlotCount;
        writes[k].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        writes[k].pBufferInfo = &infos[static_cast<std::size_t>(k) * kMeshSlotCount];
    }
    // Frames in flight may have the set bound: it changes only once they are done.
    if (m.meshArraySetWritten) {
        device->WaitIdle();
    }
    vkUpdateDescriptorSets(device->GetDevice(), kMeshArrayBindings, writes.data(), 0, nullptr);
    m.meshArraySetWritten = true;
}

void Renderer::DrawMeshletResolve() {
    if (!device || !vk) {
        return;
    }
    if (settings.meshletDemo) {
        (void)MakeMeshletResolvePipeline(*this);
    }
    const MeshletObjects& m = vk->meshlets;
    const VkDescriptorSet inputSet = m.resolveInputSets[frameIndex];
    // The pipeline writes the HDR and normal formats with D32 depth: the
    // scope's attachments must be exactly those.
    const bool targets =
        vk->hdr.view != VK_NULL_HANDLE && vk->normal.view != VK_NULL_HANDLE && vk->depth.view != VK_NULL_HANDLE;
    if (!settings.meshletDemo || !m.resolvePipeline || inputSet == VK_NULL_HANDLE ||
        m.meshArraySet == VK_NULL_HANDLE || !m.meshArraySetWritten || vk->meshletData[0].meshlets.empty() || !targets || !frameRecording) {
        return;
    }
    const auto* pipeline = static_cast<const vulkan::VulkanPipelineBase*>(m.resolvePipeline.get());
    const VkCommandBuffer cmd = CurrentCommandBuffer(*this);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->GetPipeline());
    const VkViewport viewport{0.0f, 0.0f, static_cast<float>(renderWidth), static_cast<float>(renderHeight),
                              0.0f, 1.0f};
    vkCmdSetViewport(cmd, 0, 1, &viewport);
    const VkRect2D scissor{{0, 0}, {renderWidth, renderHeight}};
    vkCmdSetScissor(cmd, 0, 1, &scissor);
    if (!bindlessRegistry || bindlessRegistry->GetDescriptorSet() == VK_NULL_HANDLE ||
        vk->shadowSet == VK_NULL_HANDLE || vk->skySet == VK_NULL_HANDLE ||
        vk->sceneSets[frameIndex] == VK_NULL_HANDLE) {
        return;
    }
    const std::array<VkDescriptorSet, 6> sets = {m.meshArraySet,
                                                 inputSet,
                                                 vk->sceneSets[frameIndex],
                                                 bindlessRegistry->GetDescriptorSet(),
                                                 vk->shadowSet,
                                                 vk->skySet};
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->GetLayout(), 0,
                            static_cast<std::uint32_t>(sets.size()), sets.data(), 0, nullptr);
    // The ids were drawn with the jittered matrix: the resolve reprojects with it.
    const MeshletResolvePush push = MakeMeshletResolvePush(JitterViewProjection(lastViewProj, taaJitter), settings);
    vkCmdPushConstants(cmd, pipeline->GetLayout(), VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                       sizeof(push), &push);
    vkCmdDraw(cmd, 3, 1, 0, 0);
}

}  // namespace kavo::rhi
