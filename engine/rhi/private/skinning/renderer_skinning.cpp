// GPU skinning: a compute pass that rewrites registered meshes inside the
// vertex megabuffer, so the static batch draws the skinned result like any
// other mesh. It runs at the start of a frame, either in the frame's own
// command buffer or overlapped on the async-compute queue, in which case the
// frame's graphics submission waits on a semaphore at vertex input.

#include <span>

#include "engine/core/log.h"
#include "engine/rhi/buffer_usage.h"
#include "engine/rhi/private/frame/renderer_compute_rebuild.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/skinning/skinning_layout.h"
#include "engine/rhi/private/vulkan/embedded_shaders.h"
#include "engine/rhi/private/vulkan/vulkan_buffer.h"
#include "engine/rhi/private/vulkan/vulkan_check.h"
#include "engine/rhi/private/vulkan/vulkan_command_buffer.h"
#include "engine/rhi/private/vulkan/vulkan_device.h"
#include "engine/rhi/private/vulkan/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/vulkan_shader_module.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

// The async queue's semaphores, its command pool and the command buffers
// that came from it; safe on a partly made set.
void ReleaseAsyncSkinning(VkDevice vkDevice, RendererVulkanObjects& objects) {
    for (VkSemaphore& semaphore : objects.skinningSemaphores) {
        if (semaphore != VK_NULL_HANDLE) {
            vkDestroySemaphore(vkDevice, semaphore, nullptr);
            semaphore = VK_NULL_HANDLE;
        }
    }
    if (objects.asyncSkinningPool != VK_NULL_HANDLE) {
        vkDestroyCommandPool(vkDevice, objects.asyncSkinningPool, nullptr);
        objects.asyncSkinningPool = VK_NULL_HANDLE;
    }
    objects.asyncSkinningCommands = {};
}

using core::Log;
using core::LogLevel;
using vulkan::CheckVk;
using vulkan::kLogCategory;

constexpr std::uint32_t kSkinningPoolStorageDescriptors = 1728;  // three per skinned mesh
constexpr std::uint32_t kSkinningPoolUniformDescriptors = 576;   // one per skinned mesh
constexpr std::uint32_t kSkinningPoolSets = 1152;                // two per skinned mesh

VkDescriptorSetLayout CreateComputeSetLayout(VkDevice device, VkDescriptorType type, std::uint32_t bindingCount) {
    VkDescriptorSetLayoutBinding bindings[3];
    for (std::uint32_t i = 0; i < bindingCount; ++i) {
        bindings[i] = {i, type, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr};
    }
    VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    info.bindingCount = bindingCount;
    info.pBindings = bindings;
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    if (CheckVk(vkCreateDescriptorSetLayout(device, &info, nullptr, &layout)) != VK_SUCCESS) {
        return VK_NULL_HANDLE;
    }
    return layout;
}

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

bool Renderer::CreateSkinningPipeline() {
    if (!device) {
        return false;
    }
    const VkDevice vkDevice = device->GetDevice();
    vk->skinningSet0Layout = CreateComputeSetLayout(vkDevice, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 3);
    if (vk->skinningSet0Layout == VK_NULL_HANDLE) {
        Log(LogLevel::Warning, kLogCategory, "Skinning: set0 layout failed");
        return false;
    }
    vk->skinningSet1Layout = CreateComputeSetLayout(vkDevice, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1);
    if (vk->skinningSet1Layout == VK_NULL_HANDLE) {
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
    if (CheckVk(vkCreateDescriptorPool(vkDevice, &poolInfo, nullptr, &vk->skinningPool)) != VK_SUCCESS) {
        vk->skinningPool = VK_NULL_HANDLE;
        Log(LogLevel::Warning, kLogCategory, "Skinning: descriptor pool failed");
        return false;
    }

    if (!BuildSkinningComputePipeline(*this)) {
        return false;
    }
    Log(LogLevel::Info, kLogCategory, "GPU skinning pipeline online");
    return true;
}

bool BuildSkinningComputePipeline(Renderer& renderer) {
    if (!renderer.device || renderer.vk->skinningSet0Layout == VK_NULL_HANDLE ||
        renderer.vk->skinningSet1Layout == VK_NULL_HANDLE) {
        return false;
    }
    // The module lives only for the pipeline's creation.
    std::unique_ptr<vulkan::VulkanShaderModule> shader;
    const std::span<const std::uint32_t> words = renderer.FindShaderCode("gpu_skinning.comp");
    if (!words.empty()) {
        shader = renderer.device->CreateShaderModule(ShaderStage::Compute, words.data(), words.size_bytes());
    }
    if (!shader) {
        Log(LogLevel::Warning, kLogCategory, "Skinning: shader create failed");
        return false;
    }
    auto pipeline = std::make_unique<vulkan::VulkanComputePipeline>();
    if (!pipeline->Initialize(renderer.device.get(), shader.get(),
                              {renderer.vk->skinningSet0Layout, renderer.vk->skinningSet1Layout})) {
        Log(LogLevel::Warning, kLogCategory, "Skinning: pipeline init failed");
        return false;
    }
    renderer.vk->skinningPipeline = std::move(pipeline);
    return true;
}

std::uint32_t Renderer::RegisterSkinnedMesh(const MeshData& mesh) {
    if (!vk->skinningPipeline || !vertexMegabuffer || vk->skinnedMeshes.size() >= kMaxSkinnedMeshes ||
        mesh.vertices.empty()) {
        return kNoMeshSlot;
    }
    const std::uint32_t slot = AllocateRuntimeMesh(mesh, true);
    if (slot == kNoMeshSlot) {
        return kNoMeshSlot;
    }
    const MeshSlot& meshSlot = meshSlots[slot];
    if (meshSlot.megabufferVertexBase < 0) {
        Log(LogLevel::Warning, kLogCategory, "RegisterSkinnedMesh: mesh {} not in megabuffer", slot);
        return kNoMeshSlot;
    }

    const auto vertexCount = static_cast<std::uint32_t>(mesh.vertices.size());
    SkinnedMeshEntry entry;
    entry.meshSlot = slot;
    entry.vertexCount = vertexCount;
    entry.workgroupCount = SkinningWorkgroupCount(vertexCount);
    entry.boneCount = 1;
    const SkinningLayout layout =
        MakeSkinningLayout(vertexCount, static_cast<std::uint32_t>(meshSlot.megabufferVertexBase));
    entry.sourceVertices = device->CreateBuffer(BufferUsage::Storage | BufferUsage::GpuOnly,
                                                static_cast<std::uint64_t>(vertexCount) * sizeof(MeshVertex),
                                                mesh.vertices.data());
    entry.bones = device->CreateBuffer(BufferUsage::Storage, sizeof(glm::mat4), nullptr);
    entry.layout = device->CreateBuffer(BufferUsage::Uniform, sizeof(SkinningLayout), &layout);
    if (!entry.sourceVertices || !entry.bones || !entry.layout) {
        Log(LogLevel::Warning, kLogCategory, "RegisterSkinnedMesh: buffer alloc failed");
        return kNoMeshSlot;
    }
    device->ReleasePendingUploads(true);

    const VkDevice vkDevice = device->GetDevice();
    VkDescriptorSetAllocateInfo allocate{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    allocate.descriptorPool = vk->skinningPool;
    allocate.descriptorSetCount = 1;
    allocate.pSetLayouts = &vk->skinningSet0Layout;
    if (static_cast<VkResult>(AllocateDescriptorSets(&allocate, &entry.set0)) != VK_SUCCESS) {
        Log(LogLevel::Warning, kLogCategory, "RegisterSkinnedMesh: set0 alloc failed");
        return kNoMeshSlot;
    }
    const vulkan::VulkanBuffer* set0Buffers[] = {entry.sourceVertices.get(), entry.bones.get(),
                                                 vertexMegabuffer.get()};
    WriteBufferBindings(vkDevice, entry.set0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, set0Buffers);

    allocate.descriptorPool = vk->skinningPool;
    allocate.pSetLayouts = &vk->skinningSet1Layout;
    if (static_cast<VkResult>(AllocateDescriptorSets(&allocate, &entry.set1)) != VK_SUCCESS) {
        Log(LogLevel::Warning, kLogCategory, "RegisterSkinnedMesh: set1 alloc failed");
        CheckVk(vkFreeDescriptorSets(vkDevice, vk->skinningPool, 1, &entry.set0));
        return kNoMeshSlot;
    }
    const vulkan::VulkanBuffer* set1Buffers[] = {entry.layout.get()};
    WriteBufferBindings(vkDevice, entry.set1, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, set1Buffers);

    vk->skinnedMeshes.push_back(std::move(entry));
    Log(LogLevel::Info, kLogCategory, "Skinned mesh registered: id {} ({} verts, {} bones)", slot, vertexCount, 1);
    return slot;
}

bool Renderer::MarkSkinnedMeshPending(std::uint32_t meshSlot, const glm::mat4& bone) {
    for (SkinnedMeshEntry& entry : vk->skinnedMeshes) {
        if (entry.meshSlot != meshSlot) {
            continue;
        }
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

void Renderer::DispatchSkinning() {
    if (!vk->skinningPipeline) {
        return;
    }
    bool anyPending = false;
    for (const SkinnedMeshEntry& entry : vk->skinnedMeshes) {
        anyPending = anyPending || entry.pending;
    }
    if (!anyPending) {
        return;
    }
    const std::uint32_t slot = frameIndex;
    if (UseAsyncSkinning(settings.asyncSkinning, device->GetAsyncComputeQueue() != VK_NULL_HANDLE) &&
        CreateAsyncSkinningResources()) {
        const VkCommandBuffer cmd = vk->asyncSkinningCommands[slot];
        CheckVk(vkResetCommandBuffer(cmd, 0));
        VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        CheckVk(vkBeginCommandBuffer(cmd, &begin));
        RecordSkinningDispatches(cmd);
        CheckVk(vkEndCommandBuffer(cmd));
        VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &cmd;
        submit.signalSemaphoreCount = 1;
        submit.pSignalSemaphores = &vk->skinningSemaphores[slot];
        // A failed submit signals nothing, so the frame must not wait on it.
        vk->skinningSubmitted =
            CheckVk(vkQueueSubmit(device->GetAsyncComputeQueue(), 1, &submit, VK_NULL_HANDLE)) == VK_SUCCESS;
        return;
    }

    const VkCommandBuffer cmd = frameCommandBuffers[slot]->GetHandle();
    RecordSkinningDispatches(cmd);
    VkBufferMemoryBarrier barrier{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER};
    barrier.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.buffer = vertexMegabuffer->GetHandle();
    barrier.offset = 0;
    barrier.size = VK_WHOLE_SIZE;
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_VERTEX_INPUT_BIT, 0, 0, nullptr,
                         1, &barrier, 0, nullptr);
}

void Renderer::RecordSkinningDispatches(VkCommandBuffer cmd) {
    const vulkan::VulkanComputePipeline& pipeline = *vk->skinningPipeline;
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline.GetPipeline());
    for (SkinnedMeshEntry& entry : vk->skinnedMeshes) {
        if (!entry.pending) {
            continue;
        }
        const VkDescriptorSet sets[] = {entry.set0, entry.set1};
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline.GetLayout(), 0, 2, sets, 0, nullptr);
        vkCmdDispatch(cmd, entry.workgroupCount, 1, 1);
        entry.pending = false;
    }
}

bool Renderer::CreateAsyncSkinningResources() {
    if (vk->asyncSkinningPool != VK_NULL_HANDLE) {
        return true;
    }
    if (!device || device->GetAsyncComputeQueue() == VK_NULL_HANDLE) {
        return false;
    }
    const VkDevice vkDevice = device->GetDevice();
    const std::uint32_t family = device->GetAsyncComputeFamily();
    VkCommandPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    poolInfo.queueFamilyIndex = family;
    bool made = CheckVk(vkCreateCommandPool(vkDevice, &poolInfo, nullptr, &vk->asyncSkinningPool)) == VK_SUCCESS;
    if (made) {
        VkCommandBufferAllocateInfo allocate{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
        allocate.commandPool = vk->asyncSkinningPool;
        allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        allocate.commandBufferCount = kFramesInFlight;
        made = CheckVk(vkAllocateCommandBuffers(vkDevice, &allocate, vk->asyncSkinningCommands.data())) == VK_SUCCESS;
    } else {
        vk->asyncSkinningPool = VK_NULL_HANDLE;
    }
    for (VkSemaphore& semaphore : vk->skinningSemaphores) {
        const VkSemaphoreCreateInfo info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
        if (made && CheckVk(vkCreateSemaphore(vkDevice, &info, nullptr, &semaphore)) != VK_SUCCESS) {
            semaphore = VK_NULL_HANDLE;
            made = false;
        }
    }
    if (!made) {
        ReleaseAsyncSkinning(vkDevice, *vk);
        return false;
    }
    Log(LogLevel::Info, kLogCategory, "Async-skinning resources ready (async family {})", family);
    return true;
}

void Renderer::DestroySkinning() {
    if (!device) {
        return;
    }
    const VkDevice vkDevice = device->GetDevice();
    ReleaseAsyncSkinning(vkDevice, *vk);
    vk->skinningSubmitted = false;
    // The entries' sets go with the pool.
    vk->skinnedMeshes.clear();
    vk->skinningPipeline.reset();
    if (vk->skinningPool != VK_NULL_HANDLE) {
        vkDestroyDescriptorPool(vkDevice, vk->skinningPool, nullptr);
        vk->skinningPool = VK_NULL_HANDLE;
    }
    for (VkDescriptorSetLayout* layout : {&vk->skinningSet0Layout, &vk->skinningSet1Layout}) {
        if (*layout != VK_NULL_HANDLE) {
            vkDestroyDescriptorSetLayout(vkDevice, *layout, nullptr);
            *layout = VK_NULL_HANDLE;
        }
    }
}

}  // namespace kavo::rhi
