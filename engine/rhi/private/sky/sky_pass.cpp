/*
 * Builds and releases the graphics pipeline that paints the sky. Whether both the sky-draw layout
 * and its set exist picks between two fragment shaders, and the same choice decides whether the
 * pipeline layout has a set 0. Building starts by releasing whatever was there, so a failed build
 * leaves no pipeline and Pipeline() returns null.
 */
#include "engine/rhi/private/sky/sky_pass.h"

#include <span>

#include "engine/core/log.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_shader_module.h"

namespace kavo::rhi {
namespace {

// Null for empty code, which Create turns into a failed build. The size goes over in bytes: 300
// words are passed as 1200.
std::unique_ptr<vulkan::VulkanShaderModule> MakeSkyModule(vulkan::VulkanDevice& device, ShaderStage stage,
                                                          std::span<const std::uint32_t> words) {
    if (words.empty()) {
        return nullptr;
    }
    return device.CreateShaderModule(stage, words.data(), words.size_bytes());
}

}  // namespace

SkyPass::SkyPass() = default;
SkyPass::~SkyPass() = default;

bool SkyPass::Create(const FramePassSetup& setup, VkDescriptorSetLayout skyDrawSetLayout, VkDescriptorSet skyDrawSet) {
    Destroy();
    // The table-driven shader reads set 0; without both the sky-draw layout
    // and its set it would sample an unbound descriptor, so the analytic sky
    // (no sets) stands in.
    const bool tables = skyDrawSetLayout != VK_NULL_HANDLE && skyDrawSet != VK_NULL_HANDLE;
    if (!tables) {
        core::Log(core::LogLevel::Warning, vulkan::kLogCategory,
                  "Sky pipeline: atmosphere tables unavailable, using the analytic sky");
    }
    m_vertexShader = MakeSkyModule(setup.device, ShaderStage::Vertex, setup.shaderCode("sky.vert"));
    m_fragmentShader =
        MakeSkyModule(setup.device, ShaderStage::Fragment, setup.shaderCode(tables ? "sky.frag" : "sky_analytic.frag"));
    if (!m_vertexShader || !m_fragmentShader) {
        return false;
    }
    GraphicsPipelineDesc desc;
    desc.vertexShader = m_vertexShader.get();
    desc.fragmentShader = m_fragmentShader.get();
    desc.topology = 3;
    desc.cullMode = 0;
    desc.frontFace = 0;
    // A sky fragment at depth 1.0 passes against a cleared 1.0 and fails against a surface at 0.7.
    desc.depthTest = true;
    desc.depthWrite = false;
    desc.depthCompare = 3;  // less-or-equal: the far plane passes where depth is still clear
    desc.colorFormats = {Format::RGBA16Float, Format::RGBA8Unorm, Format::Undefined};
    desc.depthFormat = Format::D32Float;
    if (tables) {
        desc.setLayouts = {skyDrawSetLayout};
    }
    m_pipeline = setup.device.CreateGraphicsPipeline(desc);
    if (!m_pipeline) {
        return false;
    }
    core::Log(core::LogLevel::Info, vulkan::kLogCategory, "Sky pipeline created successfully");
    return true;
}

// The pipeline goes before the modules it was built from. Resetting a null pointer does nothing,
// so Create can call this the first time too.
void SkyPass::Destroy() {
    m_pipeline.reset();
    m_fragmentShader.reset();
    m_vertexShader.reset();
}

}  // namespace kavo::rhi
