#pragma once

#include <array>
#include <memory>
#include <utility>

#include <vulkan/vulkan.h>

#include "engine/rhi/private/frame/frame_pass_setup.h"
#include "engine/rhi/private/vulkan/vulkan_forward.h"
#include "engine/rhi/rhi_pipeline.h"

namespace kavo::rhi {

class BindlessTextureRegistry;

/// The scene pipelines: the forward PBR pipeline that draws lit meshes into
/// the HDR target and the normal G-buffer, and its wireframe debug copy.
/// Owns both pipelines and the shader modules they are built from, and
/// remembers which texture set 0 the shaders expect; remade as a whole when
/// the lite shader is switched or the scene shaders are reloaded.
class ScenePipelines {
public:
    ScenePipelines();
    ~ScenePipelines();
    ScenePipelines(const ScenePipelines&) = delete;
    ScenePipelines& operator=(const ScenePipelines&) = delete;

    /// Builds the scene pipeline (bindless full or lite, else classic shaders)
    /// and its wireframe copy, releasing the previous ones first; false when
    /// the scene pipeline is absent. bindless may be null; sceneSetLayouts
    /// are the per-texture, scene, shadow and sky set layouts, the first of
    /// which gives way to the bindless array's when that is in use. The lite
    /// shader exists only for the bindless array; without it the full shader
    /// is used, with a warning.
    [[nodiscard]] bool Create(const FramePassSetup& setup, const BindlessTextureRegistry* bindless,
                              const std::array<VkDescriptorSetLayout, 4>& sceneSetLayouts, bool liteRequested);
    /// Releases the wireframe pipeline, the scene pipeline and its modules.
    void Destroy();

    /// The lit scene pipeline and its wireframe copy; null when absent.
    [[nodiscard]] IRHIPipeline* Scene() const { return m_scenePipeline.get(); }
    [[nodiscard]] IRHIPipeline* Wireframe() const { return m_wireframePipeline.get(); }
    /// Whether set 0 is the bindless array (else the per-texture set).
    [[nodiscard]] bool Bindless() const { return m_bindless; }
    /// Stands another pipeline in for the wireframe copy (null drops it): a
    /// flat-colour one lets the debug lines be checked by their pixels.
    void SetWireframe(std::unique_ptr<IRHIPipeline> pipeline) { m_wireframePipeline = std::move(pipeline); }

private:
    std::unique_ptr<vulkan::VulkanShaderModule> m_vertexShader;
    std::unique_ptr<vulkan::VulkanShaderModule> m_fragmentShader;
    std::unique_ptr<IRHIPipeline> m_scenePipeline;
    std::unique_ptr<IRHIPipeline> m_wireframePipeline;
    bool m_bindless = false;
};

}  // namespace kavo::rhi
