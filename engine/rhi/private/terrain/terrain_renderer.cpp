/*
 * Keeps the terrain's shaders, pipeline, mesh and splat texture id, and records the terrain draw.
 * CreatePipeline chooses the shader variant and outputs from what the virtual texture offers, and
 * Draw follows that choice. BuildTestLandscape fills the CPU mesh and clears m_uploaded, which
 * makes the next Draw create the GPU buffers. With feedback, Draw replaces the caller's rendering
 * scope with its own and returns true, leaving no scope open.
 */
#include "engine/rhi/private/terrain/terrain_renderer.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/rhi/buffer_usage.h"
#include "engine/rhi/private/terrain/terrain_test_landscape.h"
#include "engine/rhi/private/virtual_texture/runtime_virtual_texture.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_shader_module.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;
using vulkan::kLogCategory;

/// The terrain shaders' push block (96 bytes, vertex and fragment stages).
struct TerrainPushConstants {
    glm::mat4 model{1.0f};
    // A single argument fills all four components with 10.
    glm::vec4 terrainParams{10.0f};
    std::uint32_t useRVT = 0;
    std::uint32_t pageTableDim = 0;
    std::uint32_t atlasGridDim = 0;
    std::uint32_t _pad = 0;
};
// 64 bytes of matrix, 16 of vector and four 4-byte integers make 96. Draw pushes the struct as raw
// bytes, so the field order must match the shaders' block.
static_assert(sizeof(TerrainPushConstants) == 96);

// Describes an attachment whose contents survive: loading keeps what the scene has already drawn,
// storing keeps the terrain for later passes.
VkRenderingAttachmentInfo LoadedColor(VkImageView view) {
    VkRenderingAttachmentInfo color{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    color.imageView = view;
    color.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    color.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    return color;
}

}  // namespace

TerrainRenderer::TerrainRenderer() = default;
TerrainRenderer::~TerrainRenderer() = default;

// Safe to call again, since old objects are dropped first: a failed rebuild leaves m_pipeline null
// and Draw then returns false without recording anything.
bool TerrainRenderer::CreatePipeline(const FramePassSetup& setup, VkDescriptorSetLayout textureSetLayout,
                                     VkDescriptorSetLayout sceneSetLayout, const RuntimeVirtualTexture& rvt) {
    vulkan::VulkanDevice& device = setup.device;
    m_pipeline.reset();
    m_fragmentShader.reset();
    m_vertexShader.reset();
    const bool samplerSide = rvt.SamplerSetLayout() != VK_NULL_HANDLE;
    // Feedback names pages the terrain missed, which only a terrain that
    // samples the virtual texture can do.
    m_writesFeedback = samplerSide && rvt.HasFeedbackTarget();
    // Without a sampler layout only the splat shader fits, as set 2 will not exist. With one, the
    // feedback target decides between the shader with the third output and the one without it.
    const char* fragment = !samplerSide ? "terrain_splat.frag" : (m_writesFeedback ? "terrain.frag"
                                                                                   : "terrain_rvt.frag");
    m_vertexShader = vulkan::MakeShaderModule(device, ShaderStage::Vertex, setup.shaderCode("terrain.vert"));
    m_fragmentShader = vulkan::MakeShaderModule(device, ShaderStage::Fragment, setup.shaderCode(fragment));
    if (!m_vertexShader || !m_fragmentShader) {
        Log(LogLevel::Warning, kLogCategory, "Failed to create terrain shaders");
        return false;
    }
    GraphicsPipelineDesc desc;
    desc.vertexShader = m_vertexShader.get();
    desc.fragmentShader = m_fragmentShader.get();
    desc.vertexBindings = {{0, sizeof(MeshVertex), false}};
    // The offsets are written by hand against MeshVertex, so a change to its fields must be
    // repeated here. Attribute 3 ends at 32 + 12 = 44 and attribute 4 starts at 60; the 16 bytes
    // between are not read by this pipeline.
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
    desc.fragmentShadingRate = device.GetCaps().attachmentShadingRate;
    // The order matches the colour attachments Draw sets up for feedback: HDR, normal, feedback.
    // Without feedback the third slot stays undefined.
    desc.colorFormats = {Format::RGBA16Float, Format::RGBA8Unorm,
                         m_writesFeedback ? Format::RGBA8Unorm : Format::Undefined};
    desc.depthFormat = Format::D32Float;
    // The position in this list is the set number Draw binds: 0 texture, 1 scene, 2 virtual
    // texture sampler.
    desc.setLayouts = {textureSetLayout, sceneSetLayout};
    if (samplerSide) {
        desc.setLayouts.push_back(rvt.SamplerSetLayout());
    }
    m_pipeline = device.CreateGraphicsPipeline(desc);
    if (!m_pipeline) {
        Log(LogLevel::Warning, kLogCategory, "Failed to create terrain pipeline");
        return false;
    }
    Log(LogLevel::Info, kLogCategory, "Terrain pipeline created (RVT feedback {})",
        m_writesFeedback ? "active" : "inactive");
    return true;
}

// Leaves m_mesh in place and clears m_uploaded, so after another CreatePipeline the next Draw
// uploads the same mesh again.
void TerrainRenderer::Destroy() {
    m_vertexBuffer.reset();
    m_indexBuffer.reset();
    m_vertexCount = 0;
    m_indexCount = 0;
    m_uploaded = false;
    m_pipeline.reset();
    m_fragmentShader.reset();
    m_vertexShader.reset();
    m_writesFeedback = false;
}

void TerrainRenderer::BuildTestLandscape(vulkan::VulkanDevice& device, const TerrainTextureTable& textures,
                                         bool rvtSampling, RuntimeVirtualTexture& rvt) {
    const Heightfield field = MakeTerrainTestLandscape();
    m_mesh = field.BuildMesh();
    SetSplatmap(field.BuildSplatTexture(), field.width, field.height, textures, rvtSampling, rvt);
    // Frames in flight may still read the old buffers.
    if (m_vertexBuffer || m_indexBuffer) {
        // The first build has no buffers to protect and skips this stall.
        device.WaitIdle();
    }
    m_vertexBuffer.reset();
    m_indexBuffer.reset();
    // The index count stays zero until Draw uploads the new mesh.
    m_indexCount = 0;
    m_uploaded = false;
    // Cached pages show the previous landscape. They are emptied even when sampling is off, so
    // switching it on later cannot bring them back.
    rvt.ClearPages();
    Log(LogLevel::Info, kLogCategory, "r.terrain.test - built {}x{} test landscape ({} verts, {} indices)", field.width,
        field.height, m_mesh.vertices.size(), m_mesh.indices.size());
}

void TerrainRenderer::SetSplatmap(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t height,
                                  const TerrainTextureTable& textures, bool rvtSampling, RuntimeVirtualTexture& rvt) {
    if (rgba.empty() || width == 0 || height == 0) {
        m_splatTexture = -1;
        return;
    }
    // The cast comes first so the product is computed as size_t; in 32 bits, 65536 x 65536 would
    // wrap to zero and pass. The 129 x 129 landscape needs 129 * 129 * 4 = 66564 bytes.
    if (rgba.size() < static_cast<std::size_t>(width) * height * 4) {
        Log(LogLevel::Error, kLogCategory, "SetTerrainSplatmap: CreateGPUTexture failed");
        return;  // fewer bytes than the texels need: never read past them
    }
    TextureDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = Format::RGBA8Unorm;
    desc.pixels = rgba.data();
    // The new texture is made before the old one is released, so a failure here leaves the
    // previous splat map in use.
    const std::optional<std::uint32_t> id = textures.create(desc);
    if (!id) {
        Log(LogLevel::Error, kLogCategory, "SetTerrainSplatmap: CreateGPUTexture failed");
        return;
    }
    // Each build makes a new texture; the one it replaces is retired once no
    // frame in flight samples it, so toggling the landscape leaks nothing.
    if (m_splatTexture >= 0) {
        textures.release(static_cast<std::uint32_t>(m_splatTexture));
    }
    m_splatTexture = static_cast<std::int32_t>(*id);
    if (rvtSampling) {
        rvt.Invalidate();
    }
}

// Must be called with the scene's rendering scope open. Every return of false leaves that scope as
// it was, because all the early exits come before the first recorded command.
bool TerrainRenderer::Draw(const FramePassContext& frame, vulkan::VulkanDevice& device,
                           const TerrainDrawInputs& inputs, RuntimeVirtualTexture& rvt) {
    if (!m_pipeline) {
        return false;
    }
    // Uploading here lets a build run without recording any draw. With no mesh built yet there is
    // nothing to upload and the draw is skipped.
    if (!m_uploaded || !m_vertexBuffer) {
        if (m_mesh.vertices.empty() || m_mesh.indices.empty()) {
            return false;
        }
        m_vertexBuffer = device.CreateBuffer(BufferUsage::Vertex | BufferUsage::GpuOnly,
                                             m_mesh.vertices.size() * sizeof(MeshVertex), m_mesh.vertices.data());
        m_indexBuffer = device.CreateBuffer(BufferUsage::Index | BufferUsage::GpuOnly,
                                            m_mesh.indices.size() * sizeof(std::uint32_t), m_mesh.indices.data());
        m_vertexCount = static_cast<std::uint32_t>(m_mesh.vertices.size());
        m_indexCount = static_cast<std::uint32_t>(m_mesh.indices.size());
        Log(LogLevel::Info, kLogCategory, "Terrain mesh uploaded: {} verts, {} indices", m_vertexCount, m_indexCount);
        m_uploaded = true;
    }
    if (!m_vertexBuffer || !m_indexBuffer) {
        return false;
    }
    // The pipeline writes the HDR and normal formats and tests depth: the
    // scope must hold exactly those attachments.
    if (inputs.hdr.view == VK_NULL_HANDLE || inputs.normal.view == VK_NULL_HANDLE ||
        inputs.depth.view == VK_NULL_HANDLE) {
        return false;
    }
    const VkCommandBuffer cmd = frame.commands;
    const VkExtent2D renderSize = inputs.hdr.extent;
    // m_writesFeedback was fixed when the pipeline was made, while the target is asked for again
    // now. Both must hold before a third attachment is used.
    const bool feedback = m_writesFeedback && rvt.HasFeedbackTarget();
    const VkViewport viewport{0.0f, 0.0f, static_cast<float>(renderSize.width), static_cast<float>(renderSize.height),
                              0.0f, 1.0f};
    if (feedback) {
        // Attachments cannot be added to a rendering scope that has begun, so the caller's scope
        // ends here. The target is prepared between the two scopes.
        vkCmdEndRendering(cmd);
        rvt.PrepareFeedbackTarget(cmd);
        VkRenderingAttachmentInfo color[3] = {LoadedColor(inputs.hdr.view), LoadedColor(inputs.normal.view),
                                              LoadedColor(rvt.FeedbackView())};
        // Only the feedback image is cleared; HDR, normal and depth keep the scene drawn so far.
        // Pixels the terrain does not cover stay zero in the feedback.
        color[2].loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
        color[2].clearValue.color = {{0.0f, 0.0f, 0.0f, 0.0f}};
        VkRenderingAttachmentInfo depth{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
        depth.imageView = inputs.depth.view;
        depth.imageLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        depth.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        depth.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
        // The feedback image may be larger than the render size, never smaller.
        const VkExtent2D feedbackSize = rvt.FeedbackExtent();
        // The render area must lie inside every attachment, hence the smaller size on each axis: a
        // 1920 x 1080 scene with a 2048 x 1088 feedback image gives 1920 x 1080.
        rendering.renderArea = {{0, 0}, {std::min(renderSize.width, feedbackSize.width),
                                         std::min(renderSize.height, feedbackSize.height)}};
        rendering.layerCount = 1;
        rendering.colorAttachmentCount = 3;
        rendering.pColorAttachments = color;
        rendering.pDepthAttachment = &depth;
        vkCmdBeginRendering(cmd, &rendering);
        // Set only for the scope opened here; without feedback the draw uses the viewport and
        // scissor the caller has already recorded.
        vkCmdSetViewport(cmd, 0, 1, &viewport);
        const VkRect2D area = rendering.renderArea;
        vkCmdSetScissor(cmd, 0, 1, &area);
    }

    // The cast is unchecked and relies on the Vulkan device's pipelines deriving from
    // VulkanPipelineBase.
    const auto* pipeline = static_cast<const vulkan::VulkanPipelineBase*>(m_pipeline.get());
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->GetPipeline());
    const VkBuffer vertexBuffer = m_vertexBuffer->GetHandle();
    const VkDeviceSize offset = 0;
    vkCmdBindVertexBuffers(cmd, 0, 1, &vertexBuffer, &offset);
    vkCmdBindIndexBuffer(cmd, m_indexBuffer->GetHandle(), 0, VK_INDEX_TYPE_UINT32);
    if (inputs.splatSet != VK_NULL_HANDLE) {
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->GetLayout(), 0, 1, &inputs.splatSet,
                                0, nullptr);
    }
    if (inputs.sceneSet != VK_NULL_HANDLE) {
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->GetLayout(), 1, 1, &inputs.sceneSet,
                                0, nullptr);
    }
    const VkDescriptorSet samplerSet = rvt.SamplerSet();
    // Set 2 is in the pipeline layout only if the sampler layout existed when CreatePipeline ran,
    // so that layout must not appear afterwards without a new pipeline.
    const bool samplerSide = rvt.SamplerSetLayout() != VK_NULL_HANDLE && samplerSet != VK_NULL_HANDLE;
    if (samplerSide) {
        // The page table is brought up to date before the draw that looks pages up in it.
        rvt.UploadPageTable(device);
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->GetLayout(), 2, 1, &samplerSet, 0,
                                nullptr);
    }
    TerrainPushConstants push;
    push.model = inputs.model;
    // Switching the setting off changes only this flag. Set 2 stays bound, because the pipeline's
    // layout still has it, and no rebuild is needed.
    push.useRVT = samplerSide && inputs.rvtSampling ? 1u : 0u;
    push.pageTableDim = rvt.Context().pageTableSize;
    // Pages along one side of the atlas, rounded down: an atlas of 4096 with pages of 128 gives
    // 32. The page size must not be zero.
    push.atlasGridDim = rvt.Context().atlasSize / rvt.Context().pageSize;
    vkCmdPushConstants(cmd, pipeline->GetLayout(), VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                       sizeof(push), &push);
    vkCmdDrawIndexed(cmd, m_indexCount, 1, 0, 0, 0);

    if (!feedback) {
        return false;
    }
    // The scope closes before the readback is recorded. It is not reopened here; the true result
    // hands that to the caller.
    vkCmdEndRendering(cmd);
    rvt.RecordFeedbackReadback(frame, renderSize);
    return true;
}

}  // namespace kavo::rhi
