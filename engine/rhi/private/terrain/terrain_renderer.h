#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <glm/mat4x4.hpp>
#include <vulkan/vulkan.h>

#include "engine/rhi/mesh_data.h"
#include "engine/rhi/private/frame/frame_pass_context.h"
#include "engine/rhi/private/frame/frame_pass_setup.h"
#include "engine/rhi/private/vulkan/vulkan_forward.h"
#include "engine/rhi/rhi_pipeline.h"
#include "engine/rhi/texture_desc.h"

namespace kavo::rhi {

class RuntimeVirtualTexture;

/// The renderer's texture table as the splat map uses it.
struct TerrainTextureTable {
    /// Makes a texture; nothing on failure.
    std::function<std::optional<std::uint32_t>(const TextureDesc&)> create;
    /// Retires a texture once no frame in flight samples it.
    std::function<void(std::uint32_t)> release;
};

/// What the terrain draw reads of the frame besides its command buffer.
struct TerrainDrawInputs {
    /// The scene scope's attachments at the render size.
    FrameTarget hdr;
    FrameTarget normal;
    FrameTarget depth;
    VkDescriptorSet splatSet = VK_NULL_HANDLE;  // set 0: the splat texture's set, else the white texture's
    VkDescriptorSet sceneSet = VK_NULL_HANDLE;  // set 1: the frame slot's scene set
    glm::mat4 model{1.0f};
    bool rvtSampling = false;  // r.rvt.enabled
};

/// The terrain: its pipeline, which samples the runtime virtual texture
/// when that has a sampler side and then also writes the pages it missed
/// into the feedback target, the procedural test landscape's mesh and splat
/// texture, and the GPU copy of the mesh, uploaded by the first draw after
/// each build. Made once at start-up.
class TerrainRenderer {
public:
    TerrainRenderer();
    ~TerrainRenderer();
    TerrainRenderer(const TerrainRenderer&) = delete;
    TerrainRenderer& operator=(const TerrainRenderer&) = delete;

    /// The terrain shaders and pipeline over the texture and scene set
    /// layouts and the virtual texture's sampler set; a third output for the
    /// feedback target when it exists. Logs "Terrain pipeline created (...)".
    bool CreatePipeline(const FramePassSetup& setup, VkDescriptorSetLayout textureSetLayout,
                        VkDescriptorSetLayout sceneSetLayout, const RuntimeVirtualTexture& rvt);
    /// Releases the terrain buffers, pipeline and modules.
    void Destroy();
    /// Builds the 129 x 129 test landscape's mesh and splat texture, empties
    /// the RVT cache and page table; the next draw uploads the mesh.
    void BuildTestLandscape(vulkan::VulkanDevice& device, const TerrainTextureTable& textures, bool rvtSampling,
                            RuntimeVirtualTexture& rvt);
    /// Makes the splat texture from RGBA8 weights; an empty input clears it.
    /// While the virtual texture is sampled, its pages show the old splat
    /// map: it is invalidated.
    void SetSplatmap(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t height,
                     const TerrainTextureTable& textures, bool rvtSampling, RuntimeVirtualTexture& rvt);
    /// Draws the mesh inside the scene scope (uploading it first when
    /// needed), with a feedback pass when the pipeline writes feedback.
    /// True when the feedback pass ended the scene scope: the caller opens
    /// it again.
    [[nodiscard]] bool Draw(const FramePassContext& frame, vulkan::VulkanDevice& device, const TerrainDrawInputs& inputs,
                            RuntimeVirtualTexture& rvt);

    [[nodiscard]] const MeshData& Mesh() const { return m_mesh; }
    /// Texture id, -1 when none.
    [[nodiscard]] std::int32_t SplatTexture() const { return m_splatTexture; }
    [[nodiscard]] std::uint32_t IndexCount() const { return m_indexCount; }
    [[nodiscard]] IRHIPipeline* Pipeline() const { return m_pipeline.get(); }
    /// The pipeline was built while the feedback target existed.
    [[nodiscard]] bool WritesFeedback() const { return m_writesFeedback; }

private:
    std::unique_ptr<vulkan::VulkanShaderModule> m_vertexShader;
    std::unique_ptr<vulkan::VulkanShaderModule> m_fragmentShader;
    std::unique_ptr<IRHIPipeline> m_pipeline;
    bool m_writesFeedback = false;
    std::unique_ptr<vulkan::VulkanBuffer> m_vertexBuffer;  // vertex use, device-local
    std::unique_ptr<vulkan::VulkanBuffer> m_indexBuffer;   // index use, device-local
    MeshData m_mesh;
    std::int32_t m_splatTexture = -1;  // texture id, -1 when none
    std::uint32_t m_vertexCount = 0;
    std::uint32_t m_indexCount = 0;
    bool m_uploaded = false;  // false: the next draw uploads m_mesh
};

}  // namespace kavo::rhi
