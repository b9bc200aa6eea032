/*
 * Owns the Vulkan objects of the frustum-cull compute pass and hands them to RecordCullPasses each
 * frame. Create makes the set layout, then one descriptor set per frame slot, then the pipeline
 * through BuildPipeline, which can also be called alone later to swap in a new shader. Ready tells
 * whether a slot has both its set and the pipeline, and Record relies on that having been checked.
 * Destroy takes the device as an argument, so it has to be called explicitly before the object
 * goes away.
 */
#include "engine/rhi/private/culling/gpu_culling.h"

#include <span>

#include "engine/core/log.h"
#include "engine/core/math/frustum.h"
#include "engine/rhi/private/culling/gpu_cull_pass.h"
#include "engine/rhi/private/scene/static_draw_batch.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_shader_module.h"
#include "engine/rhi/private/vulkan/resources/storage_buffer_write.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"
#include "engine/rhi/shader_stage.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;
using vulkan::kLogCategory;

}  // namespace

// Constructor and destructor are defaulted here, where the pipeline's header is included, because
// unique_ptr needs the complete type to delete it.
GpuCulling::GpuCulling() = default;
GpuCulling::~GpuCulling() = default;

bool GpuCulling::Create(const FramePassSetup& setup, const std::array<SceneFrameBuffers, kFramesInFlight>& buffers,
                        VkDescriptorPool pool, const SetAllocator& allocateSets) {
    const VkDevice vkDevice = setup.device.GetDevice();

    VkDescriptorSetLayoutBinding bindings[3];
    // The array index is the binding number; it must agree with the order of the bound buffers
    // below and with the shader.
    for (std::uint32_t i = 0; i < 3; ++i) {
        bindings[i] = {i, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr};
    }
    VkDescriptorSetLayoutCreateInfo layoutInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    layoutInfo.bindingCount = 3;
    layoutInfo.pBindings = bindings;
    if (vulkan::CheckVk(vkCreateDescriptorSetLayout(vkDevice, &layoutInfo, nullptr, &m_setLayout)) != VK_SUCCESS) {
        // The output handle can't be relied on after a failed call; null keeps BuildPipeline and
        // Destroy from using it.
        m_setLayout = VK_NULL_HANDLE;
        Log(LogLevel::Warning, kLogCategory, "Cull pipeline: vkCreateDescriptorSetLayout failed");
        return false;
    }

    for (std::uint32_t frame = 0; frame < kFramesInFlight; ++frame) {
        const SceneFrameBuffers& b = buffers[frame];
        VkDescriptorSet set = VK_NULL_HANDLE;
        VkDescriptorSetAllocateInfo allocate{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        allocate.descriptorPool = pool;
        allocate.descriptorSetCount = 1;
        allocate.pSetLayouts = &m_setLayout;
        // Without the frame's buffers there is nothing to point the set at.
        const bool buffersExist = b.cullCandidates && b.instances && b.indirectCommands;
        // The tests run left to right, so the allocator is called only with a real pool and all
        // three buffers present, and the pointers taken below are not null. A failure at frame 1
        // keeps the set of frame 0, but Ready stays false as long as there is no pipeline.
        if (!buffersExist || pool == VK_NULL_HANDLE || allocateSets(allocate, &set) != VK_SUCCESS) {
            Log(LogLevel::Warning, kLogCategory, "Cull pipeline: vkAllocateDescriptorSets failed (frame {})", frame);
            return false;
        }
        m_sets[frame] = set;
        // Order is binding order: 0 candidates, 1 visible instances, 2 indirect commands.
        const vulkan::VulkanBuffer* bound[3] = {b.cullCandidates.get(), b.instances.get(), b.indirectCommands.get()};
        for (std::uint32_t i = 0; i < 3; ++i) {
            WriteStorageBufferBinding(vkDevice, set, i, bound[i]->GetHandle());
        }
    }

    return BuildPipeline(setup);
}

bool GpuCulling::BuildPipeline(const FramePassSetup& setup) {
    if (m_setLayout == VK_NULL_HANDLE) {
        return false;
    }
    // The module is needed only while the pipeline is created; it is released
    // on leaving, whatever happens.
    std::unique_ptr<vulkan::VulkanShaderModule> shader;
    const std::span<const std::uint32_t> words = setup.shaderCode("frustum_cull.comp");
    // Empty code leaves the module null, so missing code and a failed module creation end in the
    // same warning below.
    if (!words.empty()) {
        shader = setup.device.CreateShaderModule(ShaderStage::Compute, words.data(), words.size_bytes());
    }
    if (!shader) {
        Log(LogLevel::Warning, kLogCategory, "Cull pipeline: failed to create compute shader");
        return false;
    }
    auto pipeline = std::make_unique<vulkan::VulkanComputePipeline>();
    if (!pipeline->Initialize(&setup.device, shader.get(), {m_setLayout})) {
        Log(LogLevel::Warning, kLogCategory, "Cull pipeline: VulkanComputePipeline::Initialize failed");
        return false;
    }
    // The new pipeline is complete before it is moved in. The move deletes the previous one, so no
    // submitted command buffer may still be using it.
    m_pipeline = std::move(pipeline);
    return true;
}

// Every handle is emptied as it is released, so a second call does nothing and Ready returns false
// afterwards. It doesn't wait for the GPU; that is up to the caller.
void GpuCulling::Destroy(VkDevice device) {
    m_pipeline.reset();
    // The sets belong to the descriptor pool and go with it.
    m_sets = {};
    if (m_setLayout != VK_NULL_HANDLE) {
        vkDestroyDescriptorSetLayout(device, m_setLayout, nullptr);
        m_setLayout = VK_NULL_HANDLE;
    }
}

// The index isn't range-checked: frameSlot must be below kFramesInFlight, so 0 or 1.
bool GpuCulling::Ready(std::uint32_t frameSlot) const {
    return m_pipeline && m_sets[frameSlot] != VK_NULL_HANDLE;
}

// Dereferences the pipeline and the three buffers without a check. The buffers must be the ones
// Create was given for this frame slot: the shader reaches them through the set, while the graph
// tracks the handles passed here.
void GpuCulling::Record(const FramePassContext& frame, const SceneFrameBuffers& buffers, const core::Frustum& frustum,
                        const StaticBatch& batch) const {
    CullPassResources resources;
    resources.pipeline = m_pipeline->GetPipeline();
    resources.layout = m_pipeline->GetLayout();
    resources.set = m_sets[frame.frameSlot];
    resources.candidates = buffers.cullCandidates->GetHandle();
    resources.visible = buffers.instances->GetHandle();
    resources.indirect = buffers.indirectCommands->GetHandle();
    RecordCullPasses(frame.commands, resources, MakeCullDispatches(frustum, batch));
}

}  // namespace kavo::rhi
