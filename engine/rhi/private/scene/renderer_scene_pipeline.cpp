// The scene pipelines: the forward PBR pipeline that draws lit meshes into
// the HDR target and the normal G-buffer, and its wireframe debug copy.

#include "engine/core/log.h"
#include "engine/rhi/private/meshes/mesh_vertex_input.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/vulkan/bindless_texture_registry.h"
#include "engine/rhi/private/vulkan/vulkan_check.h"
#include "engine/rhi/private/vulkan/vulkan_device.h"
#include "engine/rhi/private/vulkan/vulkan_shader_module.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;
using vulkan::kLogCategory;

}  // namespace

// Builds the shader pair, the scene pipeline and its wireframe copy from the current settings, and
// can be called again when these change. The old objects are destroyed before the new ones exist,
// so a failure returns false with no scene pipeline left. The GPU must have finished with the old
// pipelines by then, since nothing here waits for it.
bool Renderer::CreateScenePipeline() {
    if (!device) {
        return false;
    }
    // 1. Shader set.
    bindlessScene = bindlessRegistry && bindlessRegistry->GetDescriptorSet() != VK_NULL_HANDLE;
    // The lite shader exists only in the bindless branch below, so a request without bindless
    // texturing falls back with a warning instead of failing.
    const bool lite = settings.sceneLite && bindlessScene;
    if (settings.sceneLite && !bindlessScene) {
        Log(LogLevel::Warning, kLogCategory,
            "Lite scene shader requested but bindless texturing is unavailable; using the full shader");
    }

    // 2. The previous objects go first.
    DestroyScenePipeline();

    // 3-4. Modules.
    if (bindlessScene) {
        sceneVertexShader = vulkan::MakeShaderModule(*device, ShaderStage::Vertex, FindShaderCode("scene.vert"));
        sceneFragmentShader =
            vulkan::MakeShaderModule(*device, ShaderStage::Fragment, FindShaderCode(lite ? "scene_lite.frag" : "scene_full.frag"));
        Log(LogLevel::Info, kLogCategory, "Scene shader: {} (bindless)", lite ? "lite" : "full");
    } else {
        sceneVertexShader = vulkan::MakeShaderModule(*device, ShaderStage::Vertex, FindShaderCode("scene_classic.vert"));
        sceneFragmentShader = vulkan::MakeShaderModule(*device, ShaderStage::Fragment, FindShaderCode("scene_classic.frag"));
    }
    if (!sceneVertexShader || !sceneFragmentShader) {
        Log(LogLevel::Error, kLogCategory, "Failed to create shaders");
        return false;
    }

    // 5. The 100-byte mesh vertex, four sets, HDR + normal targets and depth.
    GraphicsPipelineDesc desc;
    desc.vertexShader = sceneVertexShader.get();
    desc.fragmentShader = sceneFragmentShader.get();
    desc.vertexBindings = {MeshVertexBinding()};
    desc.vertexAttributes = MeshVertexAttributes();
    // The lightmap coordinate and the vertex colour.
    desc.vertexAttributes.push_back({6, 0, Format::RG32Float, 92});
    desc.vertexAttributes.push_back({7, 0, Format::RGBA32Float, 44});
    desc.topology = 3;
    desc.cullMode = 2;
    desc.frontFace = 0;
    desc.wireframe = false;
    // Asked for only when the device reports attachment shading rates, since a pipeline may not
    // use a feature the device lacks.
    desc.fragmentShadingRate = device->GetCaps().attachmentShadingRate;
    desc.depthTest = true;
    desc.depthWrite = true;
    desc.depthCompare = 3;
    desc.blendEnable = false;
    // These formats must match the attachments of the scope the pipeline is used in: HDR colour,
    // then normal. The third entry is left undefined.
    desc.colorFormats = {Format::RGBA16Float, Format::RGBA8Unorm, Format::Undefined};
    desc.depthFormat = Format::D32Float;
    const VkDescriptorSetLayout set0 =
        bindlessScene ? bindlessRegistry->GetDescriptorSetLayout() : vk->textureSetLayout;
    // The position in this list is the set number. Set 0 has to follow the same bindlessScene
    // choice as the shaders, because the two variants read their textures through different
    // layouts.
    desc.setLayouts = {set0, vk->sceneSetLayout, vk->shadowSetLayout, vk->skySetLayout};

    // 6. Scene pipeline.
    scenePipeline = device->CreateGraphicsPipeline(desc);
    if (!scenePipeline) {
        Log(LogLevel::Error, kLogCategory, "Failed to create graphics pipeline");
        return false;
    }

    // 7. Wireframe copy: depth tested, not written.
    GraphicsPipelineDesc wire = desc;
    wire.wireframe = true;
    // Overlay lines are hidden by nearer surfaces but leave depth untouched, so they cannot hide
    // what is drawn after them.
    wire.depthWrite = false;
    wireframePipeline = device->CreateGraphicsPipeline(wire);
    // The wireframe pipeline is only a debug aid: if it cannot be created, the function still
    // returns true and the pointer stays null.
    if (wireframePipeline) {
        Log(LogLevel::Info, kLogCategory, "Wireframe debug pipeline created");
    }
    return true;
}

// Releases in reverse order of creation, pipelines before the shader modules they were built from.
// Resetting an empty pointer does nothing, so this may run before the first creation or twice in a
// row.
void Renderer::DestroyScenePipeline() {
    wireframePipeline.reset();
    scenePipeline.reset();
    sceneFragmentShader.reset();
    sceneVertexShader.reset();
}

}  // namespace kavo::rhi
