/*
 * Skins registered meshes with a compute shader that writes its results into the shared vertex
 * megabuffer. Create makes the layouts, descriptor pool and pipeline; Register then gives a mesh
 * its buffers and two descriptor sets. MarkPending uploads a bone matrix and flags the mesh, and
 * Dispatch records the flagged meshes, clearing each flag as it goes. That work goes either to the
 * async compute queue, signalling a semaphore, or into the frame's own commands, followed by a
 * barrier. Destroy must wait until the GPU has finished with all of it.
 */
#include "engine/rhi/private/skinning/gpu_skinning.h"

#include <span>

#include "engine/core/log.h"
#include "engine/rhi/buffer_usage.h"
#include "engine/rhi/mesh_data.h"
#include "engine/rhi/private/skinning/skinning_layout.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/pipelines/descriptor_set_layout.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_shader_module.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"
#include "engine/rhi/private/vulkan/resources/vulkan_handle_release.h"
#include "engine/rhi/shader_stage.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;
using vulkan::CheckVk;
using vulkan::kLogCategory;

// These three sizes belong together: 1728 / 3, 576 / 1 and 1152 / 2 each allow 576 meshes. Raising
// one alone gains nothing, because the pool runs out at the smallest.
constexpr std::uint32_t kSkinningPoolStorageDescriptors = 1728;  // three per skinned mesh
constexpr std::uint32_t kSkinningPoolUniformDescriptors = 576;   // one per skinned mesh
constexpr std::uint32_t kSkinningPoolSets = 1152;                // two per skinned mesh

// Buffer i goes to binding i, over its whole size. The local arrays hold three entries, so the
// span may not be longer than that. Each write points into infos, which therefore has to stay
// alive until the update call.
void WriteBufferBindings(VkDevice device, VkDescriptorSet set, VkDescriptorType type,
                         std::span<const vulkan::VulkanBuffer* const> buffers) {
    VkDescriptorBufferInfo infos[3];
    VkWriteDescriptorSet writes[3];
    for (std::uint32_t i = 0; i < buffers.size(); ++i) {
        infos[i] = {buffers[i]->GetHandle(), 0, VK_WHOLE_SIZE};
        writes[i] = VkWriteDescriptorSet{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        writes[i].dstSet = set;
        writes[i].dstBinding = i;
        writes[i].descriptorCount = 1;
        writes[i].descriptorType = type;
        writes[i].pBufferInfo = &infos[i];
    }
    vkUpdateDescriptorSets(device, static_cast<std::uint32_t>(buffers.size()), writes, 0, nullptr);
}

}  // namespace

GpuSkinning::GpuSkinning() = default;
// The raw Vulkan handles are not released here; Destroy has to run first, while the device still
// exists.
GpuSkinning::~GpuSkinning() = default;

// A failure leaves the handles made so far in the members, where Destroy finds them.
bool GpuSkinning::Create(const FramePassSetup& setup) {
    const VkDevice vkDevice = setup.device.GetDevice();
    // Set 0 takes the source vertices, the bones and the vertex megabuffer, in that binding order;
    // set 1 takes the uniform buffer with the mesh's layout data. Register fills them in the same
    // order.
    m_set0Layout = CreateSameTypeSetLayout(vkDevice, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 3, VK_SHADER_STAGE_COMPUTE_BIT);
    if (m_set0Layout == VK_NULL_HANDLE) {
        Log(LogLevel::Warning, kLogCategory, "Skinning: set0 layout failed");
        return false;
    }
    m_set1Layout = CreateSameTypeSetLayout(vkDevice, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT);
    if (m_set1Layout == VK_NULL_HANDLE) {
        Log(LogLevel::Warning, kLogCategory, "Skinning: set1 layout failed");
        return false;
    }
    const VkDescriptorPoolSize sizes[] = {{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, kSkinningPoolStorageDescriptors},
                                          {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, kSkinningPoolUniformDescriptors}};
    VkDescriptorPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    // Sets of a registration that fails half-way are given back.
    poolInfo.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    poolInfo.maxSets = kSkinningPoolSets;
    poolInfo.poolSizeCount = 2;
    poolInfo.pPoolSizes = sizes;
    if (CheckVk(vkCreateDescriptorPool(vkDevice, &poolInfo, nullptr, &m_pool)) != VK_SUCCESS) {
        // Vulkan leaves the output handle undefined in general after a failed creation, so it is
        // put back to null before Destroy can see it.
        m_pool = VK_NULL_HANDLE;
        Log(LogLevel::Warning, kLogCategory, "Skinning: descriptor pool failed");
        return false;
    }

    if (!BuildPipeline(setup)) {
        return false;
    }
    Log(LogLevel::Info, kLogCategory, "GPU skinning pipeline online");
    return true;
}

// Can be called again after Create, since it needs just the two set layouts. The member is
// replaced only once the new pipeline is initialised, so a failed rebuild keeps the previous one
// in use.
bool GpuSkinning::BuildPipeline(const FramePassSetup& setup) {
    if (m_set0Layout == VK_NULL_HANDLE || m_set1Layout == VK_NULL_HANDLE) {
        return false;
    }
    // The module lives only for the pipeline's creation.
    std::unique_ptr<vulkan::VulkanShaderModule> shader;
    // Empty shader code skips the module creation and ends in the same failure branch as a module
    // that could not be made.
    const std::span<const std::uint32_t> words = setup.shaderCode("gpu_skinning.comp");
    if (!words.empty()) {
        shader = setup.device.CreateShaderModule(ShaderStage::Compute, words.data(), words.size_bytes());
    }
    if (!shader) {
        Log(LogLevel::Warning, kLogCategory, "Skinning: shader create failed");
        return false;
    }
    auto pipeline = std::make_unique<vulkan::VulkanComputePipeline>();
    if (!pipeline->Initialize(&setup.device, shader.get(), {m_set0Layout, m_set1Layout})) {
        Log(LogLevel::Warning, kLogCategory, "Skinning: pipeline init failed");
        return false;
    }
    m_pipeline = std::move(pipeline);
    return true;
}

// Register does not repeat these tests, so they have to hold before it is called.
bool GpuSkinning::CanRegister(const MeshData& mesh) const {
    return m_pipeline && m_entries.size() < kMaxSkinnedMeshes && !mesh.vertices.empty();
}

// The entry stays local until everything has succeeded, so an early return drops its buffers with
// it and m_entries never holds a half-made mesh.
bool GpuSkinning::Register(vulkan::VulkanDevice& device, const MeshData& mesh, std::uint32_t meshSlot,
                           std::int32_t megabufferVertexBase, const vulkan::VulkanBuffer& vertexMegabuffer,
                           PFN_vkAllocateDescriptorSets allocateSets) {
    // Has to come before the cast to unsigned below, where -1 would turn into 4294967295.
    if (megabufferVertexBase < 0) {
        Log(LogLevel::Warning, kLogCategory, "RegisterSkinnedMesh: mesh {} not in megabuffer", meshSlot);
        return false;
    }

    const auto vertexCount = static_cast<std::uint32_t>(mesh.vertices.size());
    SkinnedMeshEntry entry;
    entry.meshSlot = meshSlot;
    entry.vertexCount = vertexCount;
    entry.workgroupCount = SkinningWorkgroupCount(vertexCount);
    // The bone buffer below has room for exactly one matrix, and MarkPending uploads exactly one;
    // a higher count needs both changed.
    entry.boneCount = 1;
    const SkinningLayout layout = MakeSkinningLayout(vertexCount, static_cast<std::uint32_t>(megabufferVertexBase));
    entry.sourceVertices =
        device.CreateBuffer(BufferUsage::Storage | BufferUsage::GpuOnly,
                            static_cast<std::uint64_t>(vertexCount) * sizeof(MeshVertex), mesh.vertices.data());
    // Created without data: the entry starts out unflagged, and MarkPending writes the matrix
    // before it sets the flag.
    entry.bones = device.CreateBuffer(BufferUsage::Storage, sizeof(glm::mat4), nullptr);
    entry.layout = device.CreateBuffer(BufferUsage::Uniform, sizeof(SkinningLayout), &layout);
    if (!entry.sourceVertices || !entry.bones || !entry.layout) {
        Log(LogLevel::Warning, kLogCategory, "RegisterSkinnedMesh: buffer alloc failed");
        return false;
    }
    device.ReleasePendingUploads(true);

    const VkDevice vkDevice = device.GetDevice();
    VkDescriptorSetAllocateInfo allocate{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    allocate.descriptorPool = m_pool;
    allocate.descriptorSetCount = 1;
    allocate.pSetLayouts = &m_set0Layout;
    if (allocateSets(vkDevice, &allocate, &entry.set0) != VK_SUCCESS) {
        Log(LogLevel::Warning, kLogCategory, "RegisterSkinnedMesh: set0 alloc failed");
        return false;
    }
    // The array position is the binding number, so this order must match what the shader declares
    // for set 0.
    const vulkan::VulkanBuffer* set0Buffers[] = {entry.sourceVertices.get(), entry.bones.get(), &vertexMegabuffer};
    WriteBufferBindings(vkDevice, entry.set0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, set0Buffers);

    allocate.descriptorPool = m_pool;
    allocate.pSetLayouts = &m_set1Layout;
    if (allocateSets(vkDevice, &allocate, &entry.set1) != VK_SUCCESS) {
        Log(LogLevel::Warning, kLogCategory, "RegisterSkinnedMesh: set1 alloc failed");
        // The entry is about to be dropped, and with it the only handle to set 0; without this
        // call the set would take up pool space until the pool is destroyed. Freeing a single set
        // relies on the pool's free flag from Create.
        CheckVk(vkFreeDescriptorSets(vkDevice, m_pool, 1, &entry.set0));
        return false;
    }
    const vulkan::VulkanBuffer* set1Buffers[] = {entry.layout.get()};
    WriteBufferBindings(vkDevice, entry.set1, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, set1Buffers);

    m_entries.push_back(std::move(entry));
    Log(LogLevel::Info, kLogCategory, "Skinned mesh registered: id {} ({} verts, {} bones)", meshSlot, vertexCount, 1);
    return true;
}

// Returns whether the slot is registered, which is not the same as having flagged it: an entry
// with bones to fill but no bone buffer still gives true. The search stops at the first entry for
// the slot. Calling twice before a Dispatch writes the matrix again at offset 0, and the mesh is
// still dispatched once.
bool GpuSkinning::MarkPending(std::uint32_t meshSlot, const glm::mat4& bone) {
    for (SkinnedMeshEntry& entry : m_entries) {
        if (entry.meshSlot != meshSlot) {
            continue;
        }
        // Without bones there is no matrix to upload, so the flag alone is enough.
        if (entry.boneCount == 0) {
            entry.pending = true;
        } else if (entry.bones) {
            entry.bones->UpdateData(&bone, sizeof(glm::mat4), 0);
            entry.pending = true;
        }
        return true;
    }
    return false;
}

// Does nothing without a pipeline or a flagged mesh. The in-frame path dereferences
// vertexMegabuffer, so it may not be null when there is work. That path also has to be recorded
// outside a render pass, where Vulkan does not allow dispatches.
void GpuSkinning::Dispatch(vulkan::VulkanDevice& device, const FramePassContext& frame,
                           const vulkan::VulkanBuffer* vertexMegabuffer, bool asyncSwitch) {
    if (!m_pipeline) {
        return;
    }
    // Looking for work first avoids an empty submission on the async path and a needless barrier
    // on the other.
    bool anyPending = false;
    for (const SkinnedMeshEntry& entry : m_entries) {
        anyPending = anyPending || entry.pending;
    }
    if (!anyPending) {
        return;
    }
    const std::uint32_t slot = frame.frameSlot;
    // The second call runs only when the first agrees, so the async objects are created on first
    // use. If that creation fails, the work falls through to the frame's own command buffer.
    if (UseAsyncSkinning(asyncSwitch, device.GetAsyncComputeQueue() != VK_NULL_HANDLE) &&
        CreateAsyncResources(device)) {
        const VkCommandBuffer cmd = m_asyncCommands[slot];
        // Vulkan forbids resetting a command buffer that is still executing. The submission below
        // carries no fence, so the caller must already know that this frame slot's previous work
        // has finished.
        CheckVk(vkResetCommandBuffer(cmd, 0));
        VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        CheckVk(vkBeginCommandBuffer(cmd, &begin));
        RecordDispatches(cmd);
        CheckVk(vkEndCommandBuffer(cmd));
        VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &cmd;
        submit.signalSemaphoreCount = 1;
        // This path records no barrier; the semaphore is what orders the skinning before a
        // submission on another queue. There is one per frame slot, like the command buffers.
        submit.pSignalSemaphores = &m_semaphores[slot];
        // A failed submit signals nothing, so the frame must not wait on it.
        m_submitted = CheckVk(vkQueueSubmit(device.GetAsyncComputeQueue(), 1, &submit, VK_NULL_HANDLE)) == VK_SUCCESS;
        return;
    }

    const VkCommandBuffer cmd = frame.commands;
    RecordDispatches(cmd);
    // Makes the skinned vertices visible to the vertex fetch of later draws in this command
    // buffer; without it they could read old or half-written data. One barrier over the whole
    // buffer covers every mesh just dispatched.
    VkBufferMemoryBarrier barrier{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER};
    barrier.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT;
    // Writer and reader are on the same queue here, so no ownership transfer is needed.
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.buffer = vertexMegabuffer->GetHandle();
    barrier.offset = 0;
    barrier.size = VK_WHOLE_SIZE;
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_VERTEX_INPUT_BIT, 0, 0, nullptr,
                         1, &barrier, 0, nullptr);
}

// Needs a pipeline, which Dispatch has checked, and a command buffer in the recording state. The
// flag is cleared at recording time, so a mesh is not skinned again until MarkPending flags it
// anew.
void GpuSkinning::RecordDispatches(VkCommandBuffer cmd) {
    const vulkan::VulkanComputePipeline& pipeline = *m_pipeline;
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline.GetPipeline());
    for (SkinnedMeshEntry& entry : m_entries) {
        if (!entry.pending) {
            continue;
        }
        const VkDescriptorSet sets[] = {entry.set0, entry.set1};
        // Binds both sets from index 0, matching the layout order given to the pipeline in
        // BuildPipeline.
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline.GetLayout(), 0, 2, sets, 0, nullptr);
        vkCmdDispatch(cmd, entry.workgroupCount, 1, 1);
        entry.pending = false;
    }
}

// The pool handle stands for the complete set of objects: a creation that fails part-way is taken
// back before returning, so a non-null pool means that the command buffers and semaphores exist
// too.
bool GpuSkinning::CreateAsyncResources(vulkan::VulkanDevice& device) {
    if (m_asyncPool != VK_NULL_HANDLE) {
        return true;
    }
    if (device.GetAsyncComputeQueue() == VK_NULL_HANDLE) {
        return false;
    }
    const VkDevice vkDevice = device.GetDevice();
    const std::uint32_t family = device.GetAsyncComputeFamily();
    VkCommandPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    // Lets Dispatch reset one frame slot's command buffer without touching the others in the pool.
    poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    poolInfo.queueFamilyIndex = family;
    bool made = CheckVk(vkCreateCommandPool(vkDevice, &poolInfo, nullptr, &m_asyncPool)) == VK_SUCCESS;
    if (made) {
        VkCommandBufferAllocateInfo allocate{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
        allocate.commandPool = m_asyncPool;
        allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        allocate.commandBufferCount = kFramesInFlight;
        made = CheckVk(vkAllocateCommandBuffers(vkDevice, &allocate, m_asyncCommands.data())) == VK_SUCCESS;
    } else {
        m_asyncPool = VK_NULL_HANDLE;
    }
    for (VkSemaphore& semaphore : m_semaphores) {
        const VkSemaphoreCreateInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
        // Once a step has failed, made short-circuits the remaining creations and the loop just
        // runs out.
        if (made && CheckVk(vkCreateSemaphore(vkDevice, &info, nullptr, &semaphore)) != VK_SUCCESS) {
            semaphore = VK_NULL_HANDLE;
            made = false;
        }
    }
    if (!made) {
        ReleaseAsyncResources(vkDevice);
        return false;
    }
    Log(LogLevel::Info, kLogCategory, "Async-skinning resources ready (async family {})", family);
    return true;
}

// Also serves a partial creation. The command buffers are freed together with their pool, so their
// handles only need clearing. Neither the pool nor the semaphores may still be in use by the GPU.
void GpuSkinning::ReleaseAsyncResources(VkDevice device) {
    for (VkSemaphore& semaphore : m_semaphores) {
        Release(device, semaphore, vkDestroySemaphore);
    }
    Release(device, m_asyncPool, vkDestroyCommandPool);
    m_asyncCommands = {};
}

void GpuSkinning::Destroy(VkDevice device) {
    ReleaseAsyncResources(device);
    m_submitted = false;
    // The entries' sets go with the pool.
    m_entries.clear();
    m_pipeline.reset();
    Release(device, m_pool, vkDestroyDescriptorPool);
    // Setting each layout to null keeps a second call from destroying it twice and makes
    // BuildPipeline refuse to run until Create has succeeded in making new ones.
    for (VkDescriptorSetLayout* layout : {&m_set0Layout, &m_set1Layout}) {
        if (*layout != VK_NULL_HANDLE) {
            vkDestroyDescriptorSetLayout(device, *layout, nullptr);
            *layout = VK_NULL_HANDLE;
        }
    }
}

}  // namespace kavo::rhi
