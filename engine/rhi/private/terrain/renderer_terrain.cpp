// The procedural test landscape: its build (mesh and splat texture), the
// terrain pipeline, and the draw inside the scene scope, which, while the
// runtime virtual texture can be missed, renders the terrain once more into
// the feedback target and queues its read-back.

#include <algorithm>

#include "engine/core/log.h"
#include "engine/rhi/buffer_usage.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/scene/scene_draw_state.h"
#include "engine/rhi/private/terrain/terrain_test_landscape.h"
#include "engine/rhi/private/virtual_texture/rvt_gpu_helpers.h"
#include "engine/rhi/private/vulkan/vulkan_check.h"
#include "engine/rhi/private/vulkan/vulkan_device.h"
#include "engine/rhi/private/vulkan/vulkan_pipeline.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;
using vulkan::kLogCategory;

/// The terrain shaders' push block (96 bytes, vertex and fragment stages).
struct TerrainPushConstants {
    glm::mat4 model{1.0f};
    glm::vec4 terrainParams{10.0f};
    std::uint32_t useRVT = 0;
    std::uint32_t pageTableDim = 0;
    std::uint32_t atlasGridDim = 0;
    std::uint32_t _pad = 0;
};
static_assert(sizeof(TerrainPushConstants) == 96);

VkRenderingAttachmentInfo LoadedColor(VkImageView view) {
    VkRenderingAttachmentInfo color{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    color.imageView = view;
    color.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    color.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    return color;
}

}  // namespace

bool Renderer::CreateTerrainPipeline() {
    if (!device) {
        return false;
    }
    TerrainObjects& terrain = vk->terrain;
    RVTObjects& rvt = vk->rvt;
    terrain.terrainPipeline.reset();
    terrain.terrainFragmentShader.reset();
    terrain.terrainVertexShader.reset();
    const bool samplerSide = rvt.rvtSamplerSetLayout != VK_NULL_HANDLE;
    // Feedback names pages the terrain missed, which only a terrain that
    // samples the virtual texture can do.
    rvt.terrainWritesFeedback = samplerSide && rvt.rvtFeedbackImage != VK_NULL_HANDLE;
    const char* fragment = !samplerSide ? "terrain_splat.frag" : (rvt.terrainWritesFeedback ? "terrain.frag"
                                                                                            : "terrain_rvt.frag");
    terrain.terrainVertexShader =
        vulkan::MakeShaderModule(*device, ShaderStage::Vertex, FindShaderCode("terrain.vert"));
    terrain.terrainFragmentShader = vulkan::MakeShaderModule(*device, ShaderStage::Fragment, FindShaderCode(fragment));
    if (!terrain.terrainVertexShader || !terrain.terrainFragmentShader) {
        Log(LogLevel::Warning, kLogCategory, "Failed to create terrain shaders");
        return false;
    }
    GraphicsPipelineDesc desc;
    desc.vertexShader = terrain.terrainVertexShader.get();
    desc.fragmentShader = terrain.terrainFragmentShader.get();
    desc.vertexBindings = {{0, sizeof(MeshVertex), false}};
    desc.vertexAttributes = {{0, 0, Format::RGB32Float, 0},  {1, 0, Format::RGB32Float, 12},
                             {2, 0, Format::RG32Float, 24},  {3, 0, Format::RGB32Float, 32},
                             {4, 0, Format::RGBA32Uint, 60}, {5, 0, Format::RGBA32Float, 76}};
    desc.topology = 3;
    desc.cullMode = 2;
    desc.frontFace = 0;
    desc.depthTest = true;
    desc.depthWrite = true;
    desc.depthCompare = 3;
    desc.blendEnable = false;
    desc.fragmentShadingRate = device->GetCaps().attachmentShadingRate;
    desc.colorFormats = {Format::RGBA16Float, Format::RGBA8Unorm,
                         rvt.terrainWritesFeedback ? Format::RGBA8Unorm : Format::Undefined};
    desc.depthFormat = Format::D32Float;
    desc.setLayouts = {vk->textureSetLayout, vk->sceneSetLayout};
    if (samplerSide) {
        desc.setLayouts.push_back(rvt.rvtSamplerSetLayout);
    }
    terrain.terrainPipeline = device->CreateGraphicsPipeline(desc);
    if (!terrain.terrainPipeline) {
        Log(LogLevel::Warning, kLogCategory, "Failed to create terrain pipeline");
        return false;
    }
    Log(LogLevel::Info, kLogCategory, "Terrain pipeline created (RVT feedback {})",
        rvt.terrainWritesFeedback ? "active" : "inactive");
    return true;
}

void Renderer::DestroyTerrain() {
    TerrainObjects& terrain = vk->terrain;
    terrain.terrainVertexBuffer.reset();
    terrain.terrainIndexBuffer.reset();
    terrainVertexCount = 0;
    terrainIndexCount = 0;
    terrainUploaded = false;
    terrain.terrainPipeline.reset();
    terrain.terrainFragmentShader.reset();
    terrain.terrainVertexShader.reset();
    vk->rvt.terrainWritesFeedback = false;
}

void Renderer::BuildTerrainTestLandscape() {
    const Heightfield field = MakeTerrainTestLandscape();
    terrainMesh = field.BuildMesh();
    SetTerrainSplatmap(field.BuildSplatTexture(), field.width, field.height);
    // Frames in flight may still read the old buffers.
    if (vk->terrain.terrainVertexBuffer || vk->terrain.terrainIndexBuffer) {
        device->WaitIdle();
    }
    vk->terrain.terrainVertexBuffer.reset();
    vk->terrain.terrainIndexBuffer.reset();
    terrainIndexCount = 0;
    terrainUploaded = false;
    std::fill(rvtPageEntries.begin(), rvtPageEntries.end(), 0u);
    vk->rvt.virtualTextures.InvalidateAll();
    settings.terrainTestBuilt = true;
    Log(LogLevel::Info, kLogCategory, "r.terrain.test - built {}x{} test landscape ({} verts, {} indices)", field.width,
        field.height, terrainMesh.vertices.size(), terrainMesh.indices.size());
}

void Renderer::SetTerrainSplatmap(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t height) {
    if (rgba.empty() || width == 0 || height == 0) {
        terrainSplatTexture = -1;
        return;
    }
    if (rgba.size() < static_cast<std::size_t>(width) * height * 4) {
        Log(LogLevel::Error, kLogCategory, "SetTerrainSplatmap: CreateGPUTexture failed");
        return;  // fewer bytes than the texels need: never read past them
    }
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = Format::RGBA8Unorm;
    desc.pixels = rgba.data();
    const std::uint32_t id = CreateGPUTexture(desc);
    if (id == kInvalidTextureId) {
        Log(LogLevel::Error, kLogCategory, "SetTerrainSplatmap: CreateGPUTexture failed");
        return;
    }
    // Each build makes a new texture; the one it replaces is retired once no
    // frame in flight samples it, so toggling the landscape leaks nothing.
    if (terrainSplatTexture >= 0) {
        ReleaseGPUTexture(static_cast<std::uint32_t>(terrainSplatTexture));
    }
    terrainSplatTexture = static_cast<std::int32_t>(id);
    if (settings.rvtSamplingEnabled) {
        vk->rvt.virtualTextures.InvalidateAll();
        std::fill(rvtPageEntries.begin(), rvtPageEntries.end(), 0u);
        settings.rvtPageTableDirty = true;
    }
}

void Renderer::DrawTerrain(const MeshData& mesh, const glm::mat4& model) {
    TerrainObjects& terrain = vk->terrain;
    RVTObjects& rvt = vk->rvt;
    if (!terrain.terrainPipeline || !frameBegun) {
        return;
    }
    if (!terrainUploaded || !terrain.terrainVertexBuffer) {
        if (mesh.vertices.empty() || mesh.indices.empty()) {
            return;
        }
        terrain.terrainVertexBuffer = device->CreateBuffer(BufferUsage::Vertex | BufferUsage::GpuOnly,
                                                           mesh.vertices.size() * sizeof(MeshVertex),
                                                           mesh.vertices.data());
        terrain.terrainIndexBuffer = device->CreateBuffer(BufferUsage::Index | BufferUsage::GpuOnly,
                                                          mesh.indices.size() * sizeof(std::uint32_t),
                                                          mesh.indices.data());
        terrainVertexCount = static_cast<std::uint32_t>(mesh.vertices.size());
        terrainIndexCount = static_cast<std::uint32_t>(mesh.indices.size());
        Log(LogLevel::Info, kLogCategory, "Terrain mesh uploaded: {} verts, {} indices", terrainVertexCount,
            terrainIndexCount);
        terrainUploaded = true;
    }
    if (!terrain.terrainVertexBuffer || !terrain.terrainIndexBuffer) {
        return;
    }
    // The pipeline writes the HDR and normal formats and tests depth: the
    // scope must hold exactly those attachments.
    if (vk->hdr.view == VK_NULL_HANDLE || vk->normal.view == VK_NULL_HANDLE || vk->depth.view == VK_NULL_HANDLE) {
        return;
    }
    const VkCommandBuffer cmd = CurrentCommandBuffer(*this);
    const bool feedback = rvt.terrainWritesFeedback && rvt.rvtFeedbackImage != VK_NULL_HANDLE;
    const VkViewport viewport{0.0f, 0.0f, static_cast<float>(renderWidth), static_cast<float>(renderHeight),
                              0.0f, 1.0f};
    if (feedback) {
        vkCmdEndRendering(cmd);
        if (!rvt.rvtFeedbackReady) {
            RecordColorImageBarrier(cmd, rvt.rvtFeedbackImage, VK_IMAGE_LAYOUT_UNDEFINED,
                                    VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, 0, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                                    VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
            rvt.rvtFeedbackReady = true;
        }
        VkRenderingAttachmentInfo color[3] = {LoadedColor(vk->hdr.view), LoadedColor(vk->normal.view),
                                              LoadedColor(rvt.rvtFeedbackView)};
        color[2].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
        color[2].clearValue.color = {{0.0f, 0.0f, 0.0f, 0.0f}};
        VkRenderingAttachmentInfo depth{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
        depth.imageView = vk->depth.view;
        depth.imageLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        depth.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        depth.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
        // The feedback image may be larger than the render size, never smaller.
        rendering.renderArea = {{0, 0}, {std::min(renderWidth, rvt.rvtFeedbackWidth),
                                         std::min(renderHeight, rvt.rvtFeedbackHeight)}};
        rendering.layerCount = 1;
        rendering.colorAttachmentCount = 3;
        rendering.pColorAttachments = color;
        rendering.pDepthAttachment = &depth;
        vkCmdBeginRendering(cmd, &rendering);
        vkCmdSetViewport(cmd, 0, 1, &viewport);
        const VkRect2D area = rendering.renderArea;
        vkCmdSetScissor(cmd, 0, 1, &area);
    }

    const auto* pipeline = static_cast<const vulkan::VulkanPipelineBase*>(terrain.terrainPipeline.get());
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->GetPipeline());
    const VkBuffer vertexBuffer = terrain.terrainVertexBuffer->GetHandle();
    const VkDeviceSize offset = 0;
    vkCmdBindVertexBuffers(cmd, 0, 1, &vertexBuffer, &offset);
    vkCmdBindIndexBuffer(cmd, terrain.terrainIndexBuffer->GetHandle(), 0, VK_INDEX_TYPE_UINT32);
    VkDescriptorSet splat = VK_NULL_HANDLE;
    if (terrainSplatTexture >= 0 && static_cast<std::size_t>(terrainSplatTexture) < textures.size()) {
        splat = textures[static_cast<std::size_t>(terrainSplatTexture)].descriptorSet;
    }
    if (splat == VK_NULL_HANDLE && whiteTextureId < textures.size()) {
        splat = textures[whiteTextureId].descriptorSet;
    }
    if (splat != VK_NULL_HANDLE) {
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->GetLayout(), 0, 1, &splat, 0, nullptr);
    }
    const VkDescriptorSet sceneSet = vk->sceneSets[frameIndex];
    if (sceneSet != VK_NULL_HANDLE) {
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->GetLayout(), 1, 1, &sceneSet, 0,
                                nullptr);
    }
    const bool samplerSide = rvt.rvtSamplerSetLayout != VK_NULL_HANDLE && rvt.rvtSamplerSet != VK_NULL_HANDLE;
    if (samplerSide) {
        UploadRVTPageTable();
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->GetLayout(), 2, 1,
                                &rvt.rvtSamplerSet, 0, nullptr);
    }
    TerrainPushConstants push;
    push.model = model;
    push.useRVT = samplerSide && settings.rvtSamplingEnabled ? 1u : 0u;
    push.pageTableDim = rvtContext.pageTableSize;
    push.atlasGridDim = rvtContext.atlasSize / rvtContext.pageSize;
    vkCmdPushConstants(cmd, pipeline->GetLayout(), VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                       sizeof(push), &push);
    vkCmdDrawIndexed(cmd, terrainIndexCount, 1, 0, 0, 0);

    if (!feedback) {
        return;
    }
    vkCmdEndRendering(cmd);
    RVTFeedbackRingEntry& entry = rvt.feedbackRing[frameIndex];
    if (entry.staging.buffer != VK_NULL_HANDLE) {
        const std::uint32_t width = std::min(rvt.rvtFeedbackWidth, renderWidth);
        const std::uint32_t height = std::min(rvt.rvtFeedbackHeight, renderHeight);
        RecordColorImageBarrier(cmd, rvt.rvtFeedbackImage, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                                VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                                VK_ACCESS_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                                VK_PIPELINE_STAGE_TRANSFER_BIT);
        VkBufferImageCopy region{};
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {width, height, 1};
        vkCmdCopyImageToBuffer(cmd, rvt.rvtFeedbackImage, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, entry.staging.buffer, 1,
                               &region);
        // The host reads the words after the frame's fence; the copy must be
        // visible to it then.
        VkBufferMemoryBarrier toHost{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER};
        toHost.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
        toHost.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        toHost.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        toHost.buffer = entry.staging.buffer;
        toHost.size = VK_WHOLE_SIZE;
        vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1, &toHost,
                             0, nullptr);
        RecordColorImageBarrier(cmd, rvt.rvtFeedbackImage, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_ACCESS_TRANSFER_READ_BIT,
                                VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                                VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
        entry.wordCount = width * height;
        entry.pending = true;
    }
    BeginSceneScope(*this, cmd);
}

}  // namespace kavo::rhi
