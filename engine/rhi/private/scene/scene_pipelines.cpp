// The scene pipelines: the forward PBR pipeline that draws lit meshes into
// the HDR target and the normal G-buffer, and its wireframe debug copy.

#include "engine/rhi/private/scene/scene_pipelines.h"

#include "engine/core/log.h"
#include "engine/rhi/private/meshes/mesh_vertex_input.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_shader_module.h"
#include "engine/rhi/private/vulkan/resources/bindless_texture_registry.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;
using vulkan::kLogCategory;

}  // namespace

// Both are defined here, where the shader module type is complete: the unique_ptr members need
// that to delete what they own.
ScenePipelines::ScenePipelines() = default;
ScenePipelines::~ScenePipelines() = default;

// The old objects are released before the new ones are built, so a failure does not fall back to
// them: Scene() is then null and the draw paths skip their work.
bool ScenePipelines::Create(const FramePassSetup& setup, const BindlessTextureRegistry* bindless,
                            const std::array<VkDescriptorSetLayout, 4>& sceneSetLayouts, bool liteRequested) {
    vulkan::VulkanDevice& device = setup.device;
    // 1. Shader set.
    m_bindless = bindless != nullptr && bindless->GetDescriptorSet() != VK_NULL_HANDLE;
    // A lite request without a bindless set ends up as false here, and the classic shader pair is
    // built instead.
    const bool lite = liteRequested && m_bindless;
    if (liteRequested && !m_bindless) {
        Log(LogLevel::Warning, kLogCategory,
            "Lite scene shader requested but bindless texturing is unavailable; using the full shader");
    }

    // 2. The previous objects go first.
    Destroy();

    // 3-4. Modules.
    if (m_bindless) {
        m_vertexShader = vulkan::MakeShaderModule(device, ShaderStage::Vertex, setup.shaderCode("scene.vert"));
        m_fragmentShader =
            vulkan::MakeShaderModule(device, ShaderStage::Fragment, setup.shaderCode(lite ? "scene_lite.frag" : "scene_full.frag"));
        Log(LogLevel::Info, kLogCategory, "Scene shader: {} (bindless)", lite ? "lite" : "full");
    } else {
        m_vertexShader = vulkan::MakeShaderModule(device, ShaderStage::Vertex, setup.shaderCode("scene_classic.vert"));
        m_fragmentShader = vulkan::MakeShaderModule(device, ShaderStage::Fragment, setup.shaderCode("scene_classic.frag"));
    }
    if (!m_vertexShader || !m_fragmentShader) {
        Log(LogLevel::Error, kLogCategory, "Failed to create shaders");
        return false;
    }

    // 5. The 100-byte mesh vertex, four sets, HDR + normal targets and depth.
    GraphicsPipelineDesc desc;
    desc.vertexShader = m_vertexShader.get();
    desc.fragmentShader = m_fragmentShader.get();
    desc.vertexBindings = {MeshVertexBinding()};
    desc.vertexAttributes = MeshVertexAttributes();
    // The lightmap coordinate and the vertex colour.
    desc.vertexAttributes.push_back({6, 0, Format::RG32Float, 92});
    // The 16 bytes from offset 44 end at 60, and the lightmap pair above, 8 bytes from 92, ends
    // exactly at the vertex size of 100.
    desc.vertexAttributes.push_back({7, 0, Format::RGBA32Float, 44});
    desc.topology = 3;
    desc.cullMode = 2;
    desc.frontFace = 0;
    desc.wireframe = false;
    // Vulkan demands this of a pipeline used in a scope with a shading-rate image, which
    // BeginSceneScope may attach.
    desc.fragmentShadingRate = device.GetCaps().attachmentShadingRate;
    desc.depthTest = true;
    desc.depthWrite = true;
    desc.depthCompare = 3;
    desc.blendEnable = false;
    // The order follows the attachments in BeginSceneScope: HDR colour first, then the normals.
    desc.colorFormats = {Format::RGBA16Float, Format::RGBA8Unorm, Format::Undefined};
    desc.depthFormat = Format::D32Float;
    // Chosen by the same flag that BindSceneDescriptorSets asks for, so the layout and the bound
    // set agree.
    const VkDescriptorSetLayout set0 = m_bindless ? bindless->GetDescriptorSetLayout() : sceneSetLayouts[0];
    desc.setLayouts = {set0, sceneSetLayouts[1], sceneSetLayouts[2], sceneSetLayouts[3]};

    // 6. Scene pipeline.
    m_scenePipeline = device.CreateGraphicsPipeline(desc);
    if (!m_scenePipeline) {
        Log(LogLevel::Error, kLogCategory, "Failed to create graphics pipeline");
        return false;
    }

    // 7. Wireframe copy: depth tested, not written.
    GraphicsPipelineDesc wire = desc;
    wire.wireframe = true;
    wire.depthWrite = false;
    // Failure here is not fatal: Wireframe() returns null and Create still succeeds, as the lit
    // scene can be drawn without it.
    m_wireframePipeline = device.CreateGraphicsPipeline(wire);
    if (m_wireframePipeline) {
        Log(LogLevel::Info, kLogCategory, "Wireframe debug pipeline created");
    }
    return true;
}

// Pipelines go before the modules they were built from. m_bindless must stay untouched, since
// Create sets it before calling this and reads it afterwards.
void ScenePipelines::Destroy() {
    m_wireframePipeline.reset();
    m_scenePipeline.reset();
    m_fragmentShader.reset();
    m_vertexShader.reset();
}

}  // namespace kavo::rhi
