// The GPU cull pipeline: its set layout, one set per frame slot over that
// slot's candidate, visible-instance and indirect buffers, and the compute
// pipeline. The scene, culling and draw commands come up with it.

#include <span>

#include "engine/core/console/console_system.h"
#include "engine/core/log.h"
#include "engine/rhi/private/frame/renderer_compute_rebuild.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/vulkan/embedded_shaders.h"
#include "engine/rhi/private/vulkan/vulkan_buffer.h"
#include "engine/rhi/private/vulkan/vulkan_check.h"
#include "engine/rhi/private/vulkan/vulkan_device.h"
#include "engine/rhi/private/vulkan/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/vulkan_shader_module.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;
using vulkan::kLogCategory;

}  // namespace

bool Renderer::SetupCullPipeline() {
    if (!device) {
        return false;
    }
    const VkDevice vkDevice = device->GetDevice();
    // A second call starts from nothing rather than leaking the first set-up.
    DestroyCullPipeline();

    VkDescriptorSetLayoutBinding bindings[3];
    for (std::uint32_t i = 0; i < 3; ++i) {
        bindings[i] = {i, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr};
    }
    VkDescriptorSetLayoutCreateInfo layoutInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    layoutInfo.bindingCount = 3;
    layoutInfo.pBindings = bindings;
    if (vulkan::CheckVk(vkCreateDescriptorSetLayout(vkDevice, &layoutInfo, nullptr, &vk->cullSetLayout)) !=
        VK_SUCCESS) {
        vk->cullSetLayout = VK_NULL_HANDLE;
        Log(LogLevel::Warning, kLogCategory, "Cull pipeline: vkCreateDescriptorSetLayout failed");
        return false;
    }

    for (std::uint32_t frame = 0; frame < kFramesInFlight; ++frame) {
        const SceneFrameBuffers& b = sceneBuffers[frame];
        VkDescriptorSet set = VK_NULL_HANDLE;
        VkDescriptorSetAllocateInfo allocate{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        allocate.descriptorPool = vk->descriptorPool;
        allocate.descriptorSetCount = 1;
        allocate.pSetLayouts = &vk->cullSetLayout;
        // Without the frame's buffers there is nothing to point the set at.
        const bool buffersExist = b.cullCandidates && b.instances && b.indirectCommands;
        if (!buffersExist || vk->descriptorPool == VK_NULL_HANDLE ||
            static_cast<VkResult>(AllocateDescriptorSets(&allocate, &set)) != VK_SUCCESS) {
            Log(LogLevel::Warning, kLogCategory, "Cull pipeline: vkAllocateDescriptorSets failed (frame {})", frame);
            DestroyCullPipeline();
            return false;
        }
        vk->cullSets[frame] = set;
        const vulkan::VulkanBuffer* bound[3] = {b.cullCandidates.get(), b.instances.get(), b.indirectCommands.get()};
        VkDescriptorBufferInfo infos[3];
        VkWriteDescriptorSet writes[3];
        for (std::uint32_t i = 0; i < 3; ++i) {
            infos[i] = {bound[i]->GetHandle(), 0, VK_WHOLE_SIZE};
            writes[i] = VkWriteDescriptorSet{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
            writes[i].dstSet = set;
            writes[i].dstBinding = i;
            writes[i].descriptorCount = 1;
            writes[i].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
            writes[i].pBufferInfo = &infos[i];
        }
        vkUpdateDescriptorSets(vkDevice, 3, writes, 0, nullptr);
    }

    if (!BuildCullComputePipeline(*this)) {
        DestroyCullPipeline();
        return false;
    }
    settings.gpuCull = true;
    Log(LogLevel::Info, kLogCategory, "GPU cull pipeline online");

    RegisterRendererCommands(MakeCullCommands());
    return true;
}

bool BuildCullComputePipeline(Renderer& renderer) {
    if (!renderer.device || renderer.vk->cullSetLayout == VK_NULL_HANDLE) {
        return false;
    }
    // The module is needed only while the pipeline is created; it is released
    // on leaving, whatever happens.
    std::unique_ptr<vulkan::VulkanShaderModule> shader;
    const std::span<const std::uint32_t> words = renderer.FindShaderCode("frustum_cull.comp");
    if (!words.empty()) {
        shader = renderer.device->CreateShaderModule(ShaderStage::Compute, words.data(), words.size_bytes());
    }
    if (!shader) {
        Log(LogLevel::Warning, kLogCategory, "Cull pipeline: failed to create compute shader");
        return false;
    }
    auto pipeline = std::make_unique<vulkan::VulkanComputePipeline>();
    if (!pipeline->Initialize(renderer.device.get(), shader.get(), {renderer.vk->cullSetLayout})) {
        Log(LogLevel::Warning, kLogCategory, "Cull pipeline: VulkanComputePipeline::Initialize failed");
        return false;
    }
    renderer.vk->cullPipeline = std::move(pipeline);
    return true;
}

void Renderer::DestroyCullPipeline() {
    if (!device || !vk) {
        return;
    }
    vk->cullPipeline.reset();
    // The sets belong to the descriptor pool and go with it.
    vk->cullSets = {};
    if (vk->cullSetLayout != VK_NULL_HANDLE) {
        vkDestroyDescriptorSetLayout(device->GetDevice(), vk->cullSetLayout, nullptr);
        vk->cullSetLayout = VK_NULL_HANDLE;
    }
    // Without the pipeline the batch must cull on the CPU.
    settings.gpuCull = false;
}

}  // namespace kavo::rhi
