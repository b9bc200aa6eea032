// The sky pipeline: one full-screen triangle on the far plane, drawn in the
// scene pass after the opaque geometry, so it fills only the pixels no
// surface covered.

#include "engine/core/log.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/vulkan/vulkan_check.h"
#include "engine/rhi/private/vulkan/vulkan_device.h"
#include "engine/rhi/private/vulkan/vulkan_shader_module.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

std::unique_ptr<vulkan::VulkanShaderModule> MakeSkyModule(vulkan::VulkanDevice& device, ShaderStage stage,
                                                          std::span<const std::uint32_t> words) {
    if (words.empty()) {
        return nullptr;
    }
    return device.CreateShaderModule(stage, words.data(), words.size_bytes());
}

}  // namespace

bool Renderer::CreateSkyPipeline() {
    if (!device) {
        return false;
    }
    DestroySkyPipeline();
    // The table-driven shader reads set 0; without both the sky-draw layout
    // and its set it would sample an unbound descriptor, so the analytic sky
    // (no sets) stands in.
    const bool tables = vk->skyDrawSetLayout != VK_NULL_HANDLE && vk->skyDrawSet != VK_NULL_HANDLE;
    if (!tables) {
        core::Log(core::LogLevel::Warning, vulkan::kLogCategory,
                  "Sky pipeline: atmosphere tables unavailable, using the analytic sky");
    }
    skyVertexShader = MakeSkyModule(*device, ShaderStage::Vertex, FindShaderCode("sky.vert"));
    skyFragmentShader =
        MakeSkyModule(*device, ShaderStage::Fragment, FindShaderCode(tables ? "sky.frag" : "sky_analytic.frag"));
    if (!skyVertexShader || !skyFragmentShader) {
        return false;
    }
    GraphicsPipelineDesc desc;
    desc.vertexShader = skyVertexShader.get();
    desc.fragmentShader = skyFragmentShader.get();
    desc.topology = 3;
    desc.cullMode = 0;
    desc.frontFace = 0;
    desc.depthTest = true;
    desc.depthWrite = false;
    desc.depthCompare = 3;  // less-or-equal: the far plane passes where depth is still clear
    desc.colorFormats = {Format::RGBA16Float, Format::RGBA8Unorm, Format::Undefined};
    desc.depthFormat = Format::D32Float;
    if (tables) {
        desc.setLayouts = {vk->skyDrawSetLayout};
    }
    skyPipeline = device->CreateGraphicsPipeline(desc);
    if (!skyPipeline) {
        return false;
    }
    core::Log(core::LogLevel::Info, vulkan::kLogCategory, "Sky pipeline created successfully");
    return true;
}

void Renderer::DestroySkyPipeline() {
    skyPipeline.reset();
    skyFragmentShader.reset();
    skyVertexShader.reset();
}

}  // namespace kavo::rhi
