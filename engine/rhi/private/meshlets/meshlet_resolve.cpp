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
#include "engine/rhi/private/meshlets/meshlet_renderer.h"
#include "engine/rhi/private/meshlets/meshlet_resolve_inputs.h"
#include "engine/rhi/private/vulkan/commands/viewport_scissor.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/pipelines/descriptor_set_layout.h"
#include "engine/rhi/private/vulkan/pipelines/pipeline_desc.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"
#include "engine/rhi/renderer_settings.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;
using vulkan::kLogCategory;

// The resolve pipeline's description over its own and the renderer's
// layouts, or nothing (with the reason logged) when a set it needs is
// unavailable.
std::optional<GraphicsPipelineDesc> ResolvePipelineDesc(const MeshletSceneSets& scene,
                                                        vulkan::VulkanShaderModule* fragmentShader,
                                                        VkDescriptorSetLayout meshArrayLayout,
                                                        VkDescriptorSetLayout inputLayout) {
    GraphicsPipelineDesc desc;
    desc.vertexShader = scene.fullScreenVertexShader;
    desc.fragmentShader = fragmentShader;
    desc.topology = 3;
    desc.cullMode = 0;
    desc.frontFace = 0;
    desc.depthTest = true;
    desc.depthWrite = true;
    desc.depthCompare = 3;
    desc.blendEnable = false;
    desc.colorFormats = {Format::RGBA16Float, Format::RGBA8Unorm, Format::Undefined};
    desc.depthFormat = Format::D32Float;
    desc.setLayouts = {meshArrayLayout, inputLayout, scene.sceneLayout};
    if (scene.bindlessSet == VK_NULL_HANDLE) {
        Log(LogLevel::Warning, kLogCategory,
            "Meshlet resolve pipeline skipped \xE2\x80\x94 bindless registry unavailable");
        return std::nullopt;
    }
    desc.setLayouts.push_back(scene.bindlessLayout);
    if (scene.shadowLayout == VK_NULL_HANDLE || scene.shadowSet == VK_NULL_HANDLE) {
        Log(LogLevel::Warning, kLogCategory, "Meshlet resolve pipeline skipped \xE2\x80\x94 shadow set unavailable");
        return std::nullopt;
    }
    desc.setLayouts.push_back(scene.shadowLayout);
    if (scene.skyLayout == VK_NULL_HANDLE || scene.skySet == VK_NULL_HANDLE) {
        Log(LogLevel::Warning, kLogCategory,
            "Meshlet resolve pipeline skipped \xE2\x80\x94 environment set unavailable");
        return std::nullopt;
    }
    desc.setLayouts.push_back(scene.skyLayout);
    return desc;
}

}  // namespace

bool MeshletRenderer::MakeResolvePipeline(vulkan::VulkanDevice& device, const MeshletSceneSets& scene) {
    if (m_resolvePipeline) {
        return true;
    }
    if (!m_resolvePipelinePending) {
        return false;
    }
    m_resolvePipelinePending = false;  // one attempt: a failure is logged once, not every frame
    if (!m_resolveFragmentShader || scene.fullScreenVertexShader == nullptr) {
        Log(LogLevel::Error, kLogCategory, "Meshlet resolve pipeline create failed");
        return false;
    }
    const std::optional<GraphicsPipelineDesc> desc =
        ResolvePipelineDesc(scene, m_resolveFragmentShader.get(), m_meshArraySetLayout, m_resolveInputSetLayout);
    if (!desc) {
        return false;
    }
    // Six sets and eight arrays of 569 storage buffers (plus the scene set's
    // and the instance array) in the fragment stage: a device below those
    // limits could not take the layout, so it gets no resolve.
    VkPhysicalDeviceProperties properties{};
    vkGetPhysicalDeviceProperties(device.GetPhysicalDevice(), &properties);
    const std::uint32_t storageBuffers = kMeshArrayBindings * kMeshletSlotCount + 16;
    if (properties.limits.maxBoundDescriptorSets >= desc->setLayouts.size() &&
        properties.limits.maxPerStageDescriptorStorageBuffers >= storageBuffers &&
        properties.limits.maxDescriptorSetStorageBuffers >= storageBuffers &&
        properties.limits.maxPushConstantsSize >= sizeof(MeshletResolvePush)) {
        m_resolvePipeline = device.CreateGraphicsPipeline(*desc);
    }
    if (!m_resolvePipeline) {
        Log(LogLevel::Error, kLogCategory, "Meshlet resolve pipeline create failed");
        return false;
    }
    Log(LogLevel::Info, kLogCategory, "Meshlet resolve pipeline online (deferred shade from VID)");
    return true;
}

bool MeshletRenderer::CreateResolveInputs(vulkan::VulkanDevice& device, const MeshletSlots& slots,
                                          const MeshletSceneSets& scene, const MainSetAllocator& allocate) {
    if (m_resolvePipeline) {
        return true;
    }
    if (!m_resolveFragmentShader || scene.fullScreenVertexShader == nullptr || m_setLayout == VK_NULL_HANDLE) {
        return false;
    }
    const VkDevice vkDevice = device.GetDevice();
    // One instance array per frame slot: the visibility pass of one frame must
    // not rewrite the records the previous frame's resolve may still read.
    for (auto& buffer : m_instanceBuffers) {
        if (!buffer) {
            buffer = device.CreateBuffer(BufferUsage::Storage, kMeshletInstanceArrayBytes, nullptr);
        }
        if (!buffer) {
            Log(LogLevel::Error, kLogCategory, "Meshlet instance SSBO create failed");
            return false;
        }
    }
    if (m_meshArraySetLayout == VK_NULL_HANDLE) {
        std::vector<VkDescriptorSetLayoutBinding> bindings(kMeshArrayBindings);
        for (std::uint32_t k = 0; k < kMeshArrayBindings; ++k) {
            bindings[k] = {k, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, kMeshletSlotCount, VK_SHADER_STAGE_FRAGMENT_BIT,
                           nullptr};
        }
        m_meshArraySetLayout = CreateDescriptorSetLayout(vkDevice, bindings);
    }
    if (m_meshArraySet == VK_NULL_HANDLE && m_meshArraySetLayout != VK_NULL_HANDLE) {
        m_meshArraySet = allocate(m_meshArraySetLayout);
        if (m_meshArraySet != VK_NULL_HANDLE) {
            WriteMeshArraySet(device, slots);
        }
    }
    if (m_resolveInputSetLayout == VK_NULL_HANDLE) {
        const VkDescriptorSetLayoutBinding bindings[] = {
            {0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
            {1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}};
        m_resolveInputSetLayout = CreateDescriptorSetLayout(vkDevice, bindings);
    }
    if (m_resolveInputSetLayout != VK_NULL_HANDLE) {
        for (VkDescriptorSet& set : m_resolveInputSets) {
            if (set == VK_NULL_HANDLE) {
                set = allocate(m_resolveInputSetLayout);
            }
        }
    }

    // The pipeline itself is made by the first frame that draws the resolve
    // (MakeResolvePipeline); its sets must exist now, so a missing one is
    // reported at start-up as before.
    if (!ResolvePipelineDesc(scene, m_resolveFragmentShader.get(), m_meshArraySetLayout, m_resolveInputSetLayout)) {
        return false;
    }
    m_resolvePipelinePending = true;
    WriteResolveInputSets(vkDevice);
    return true;
}

void MeshletRenderer::WriteResolveInputSets(VkDevice device) const {
    if (!HasVisibilityImage()) {
        return;
    }
    const VkDescriptorImageInfo image{m_idSampler, m_idImage.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    for (std::size_t slot = 0; slot < m_resolveInputSets.size(); ++slot) {
        const VkDescriptorSet set = m_resolveInputSets[slot];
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
        if (const vulkan::VulkanBuffer* instances = m_instanceBuffers[slot].get()) {
            buffer = {instances->GetHandle(), 0, kMeshletInstanceArrayBytes};
            writes[1] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
            writes[1].dstSet = set;
            writes[1].dstBinding = 1;
            writes[1].descriptorCount = 1;
            writes[1].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
            writes[1].pBufferInfo = &buffer;
            count = 2;
        }
        vkUpdateDescriptorSets(device, count, writes.data(), 0, nullptr);
    }
}

void MeshletRenderer::WriteMeshArraySet(vulkan::VulkanDevice& device, const MeshletSlots& slots) {
    if (m_meshArraySet == VK_NULL_HANDLE) {
        return;
    }
    const std::span<MeshletGPUBuffers> buffers = slots.buffers;
    const auto has = [buffers](std::uint32_t slot, std::uint32_t buffer) {
        return slot < kMeshletSlotCount && buffer < buffers[slot].buffers.size() &&
               buffers[slot].buffers[buffer] != nullptr;
    };
    const std::optional<std::uint32_t> fallback = MeshArrayFallbackSlot(kMeshletSlotCount, has);
    if (!fallback) {
        return;  // no slot has meshlet buffers yet
    }
    std::vector<VkDescriptorBufferInfo> infos(static_cast<std::size_t>(kMeshArrayBindings) * kMeshletSlotCount);
    for (std::uint32_t k = 0; k < kMeshArrayBindings; ++k) {
        for (std::uint32_t s = 0; s < kMeshletSlotCount; ++s) {
            const MeshArraySource source = ChooseMeshArraySource(s, k, *fallback, has);
            const vulkan::VulkanBuffer& buffer = *buffers[source.slot].buffers[source.buffer];
            infos[static_cast<std::size_t>(k) * kMeshletSlotCount + s] = {buffer.GetHandle(), 0, VK_WHOLE_SIZE};
        }
    }
    std::array<VkWriteDescriptorSet, kMeshArrayBindings> writes{};
    for (std::uint32_t k = 0; k < kMeshArrayBindings; ++k) {
        writes[k] = {VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        writes[k].dstSet = m_meshArraySet;
        writes[k].dstBinding = k;
        writes[k].dstArrayElement = 0;
        writes[k].descriptorCount = kMeshletSlotCount;
        writes[k].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        writes[k].pBufferInfo = &infos[static_cast<std::size_t>(k) * kMeshletSlotCount];
    }
    // Frames in flight may have the set bound: it changes only once they are done.
    if (m_meshArraySetWritten) {
        device.WaitIdle();
    }
    vkUpdateDescriptorSets(device.GetDevice(), kMeshArrayBindings, writes.data(), 0, nullptr);
    m_meshArraySetWritten = true;
}

void MeshletRenderer::RecordResolve(vulkan::VulkanDevice& device, const MeshletFrame& frame, const MeshletSlots& slots,
                                    const MeshletSceneSets& scene, const FrameTarget& hdr, const FrameTarget& normal,
                                    const FrameTarget& depth, const RendererSettings& settings) {
    if (settings.meshletDemo) {
        (void)MakeResolvePipeline(device, scene);
    }
    const VkDescriptorSet inputSet = m_resolveInputSets[frame.pass.frameSlot];
    // The pipeline writes the HDR and normal formats with D32 depth: the
    // scope's attachments must be exactly those.
    const bool targets = hdr.view != VK_NULL_HANDLE && normal.view != VK_NULL_HANDLE && depth.view != VK_NULL_HANDLE;
    if (!settings.meshletDemo || !m_resolvePipeline || inputSet == VK_NULL_HANDLE || m_meshArraySet == VK_NULL_HANDLE ||
        !m_meshArraySetWritten || slots.data[0].meshlets.empty() || !targets || !frame.recording) {
        return;
    }
    const auto* pipeline = static_cast<const vulkan::VulkanPipelineBase*>(m_resolvePipeline.get());
    const VkCommandBuffer cmd = frame.pass.commands;
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->GetPipeline());
    SetViewportAndScissor(cmd, frame.renderSize);
    if (scene.bindlessSet == VK_NULL_HANDLE || scene.shadowSet == VK_NULL_HANDLE || scene.skySet == VK_NULL_HANDLE ||
        scene.sceneSet == VK_NULL_HANDLE) {
        return;
    }
    const std::array<VkDescriptorSet, 6> sets = {m_meshArraySet,    inputSet,        scene.sceneSet,
                                                 scene.bindlessSet, scene.shadowSet, scene.skySet};
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->GetLayout(), 0,
                            static_cast<std::uint32_t>(sets.size()), sets.data(), 0, nullptr);
    // The ids were drawn with the jittered matrix: the resolve reprojects with it.
    const MeshletResolvePush push = MakeMeshletResolvePush(frame.viewProj, settings);
    vkCmdPushConstants(cmd, pipeline->GetLayout(), VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                       sizeof(push), &push);
    vkCmdDraw(cmd, 3, 1, 0, 0);
}

}  // namespace kavo::rhi
