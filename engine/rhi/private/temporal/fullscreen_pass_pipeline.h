#pragma once

#include <memory>
#include <string_view>

#include <vulkan/vulkan.h>

#include "engine/rhi/private/frame/frame_pass_setup.h"
#include "engine/rhi/rhi_pipeline.h"

namespace kavo::rhi {

namespace vulkan {
class VulkanPipelineBase;
class VulkanShaderModule;
}

/// The pipeline of a temporal pass that draws one full-screen triangle into
/// an RGBA16Float history image, with the two shader modules it was built
/// from: the shared full-screen vertex shader and the pass's own fragment
/// shader. The modules live as long as the pipeline, so a pass that makes
/// them once keeps all three together and releases them in one step.
class FullscreenPassPipeline {
public:
    /// What Create got to; the pass says in its own words what went wrong.
    enum class Outcome { Ready, ShadersMissing, PipelineFailed };

    FullscreenPassPipeline();
    ~FullscreenPassPipeline();
    FullscreenPassPipeline(const FullscreenPassPipeline&) = delete;
    FullscreenPassPipeline& operator=(const FullscreenPassPipeline&) = delete;

    /// Makes the vertex and then the fragment module; with both and a set
    /// layout, the pipeline. What was made stays for Destroy.
    [[nodiscard]] Outcome Create(const FramePassSetup& setup, std::string_view fragmentShader,
                                 VkDescriptorSetLayout setLayout);
    /// The pipeline first, then the modules it was built from.
    void Destroy();

    /// Whether the pipeline exists.
    [[nodiscard]] bool Ready() const { return m_pipeline != nullptr; }
    [[nodiscard]] IRHIPipeline* Get() const { return m_pipeline.get(); }
    /// The pipeline to record with; null without one.
    [[nodiscard]] vulkan::VulkanPipelineBase* Recordable() const;

private:
    std::unique_ptr<vulkan::VulkanShaderModule> m_vertexShader;
    std::unique_ptr<vulkan::VulkanShaderModule> m_fragmentShader;
    std::unique_ptr<IRHIPipeline> m_pipeline;
};

}  // namespace kavo::rhi
