/*
 * Builds and holds a full-screen pipeline together with its two shader modules. Create loads both
 * modules before it tries the pipeline, and reports how far it came through its outcome;
 * Recordable then hands the finished pipeline to the recording code.
 */
#include "engine/rhi/private/temporal/fullscreen_pass_pipeline.h"

#include "engine/rhi/private/frame/fullscreen_pass.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_shader_module.h"
#include "engine/rhi/shader_stage.h"

namespace kavo::rhi {

// Defaulted here rather than in the header, where VulkanShaderModule is only declared: unique_ptr
// needs the complete type to delete it.
FullscreenPassPipeline::FullscreenPassPipeline() = default;
FullscreenPassPipeline::~FullscreenPassPipeline() = default;

FullscreenPassPipeline::Outcome FullscreenPassPipeline::Create(const FramePassSetup& setup,
                                                               std::string_view fragmentShader,
                                                               VkDescriptorSetLayout setLayout) {
    vulkan::VulkanDevice& device = setup.device;
    m_vertexShader = vulkan::MakeShaderModule(device, ShaderStage::Vertex, setup.shaderCode("fullscreen_uv.vert"));
    m_fragmentShader = vulkan::MakeShaderModule(device, ShaderStage::Fragment, setup.shaderCode(fragmentShader));
    if (!m_vertexShader || !m_fragmentShader) {
        return Outcome::ShadersMissing;
    }
    // A null layout skips this step, so a first Create without one ends in PipelineFailed although
    // both shaders loaded.
    if (setLayout != VK_NULL_HANDLE) {
        GraphicsPipelineDesc desc =
            FullscreenPipelineDesc(m_vertexShader.get(), m_fragmentShader.get(), Format::RGBA16Float, setLayout);
        m_pipeline = device.CreateGraphicsPipeline(desc);
    }
    return m_pipeline ? Outcome::Ready : Outcome::PipelineFailed;
}

void FullscreenPassPipeline::Destroy() {
    m_pipeline.reset();
    m_fragmentShader.reset();
    m_vertexShader.reset();
}

vulkan::VulkanPipelineBase* FullscreenPassPipeline::Recordable() const {
    // The cast also yields null when the pipeline is not a VulkanPipelineBase, so callers need
    // only one test.
    return dynamic_cast<vulkan::VulkanPipelineBase*>(m_pipeline.get());
}

}  // namespace kavo::rhi
