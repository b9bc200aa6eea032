// Descriptor infrastructure: the four set layouts, the main pool with its
// overflow pools, and the per-frame scene buffers and sets.

#include <algorithm>
#include <vector>

#include <glm/mat4x4.hpp>

#include "engine/core/log.h"
#include "engine/rhi/buffer_usage.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/text_ui/ui_overlay.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/pipelines/descriptor_set_layout.h"
#include "engine/rhi/private/vulkan/resources/bindless_texture_registry.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;
using vulkan::CheckVk;
using vulkan::kLogCategory;
using vulkan::VulkanBuffer;

// Doubles as the set limit of each overflow pool, since CreateDescriptorInfrastructure saves it in
// descriptorPoolMaxSets.
constexpr std::uint32_t kMainPoolSets = 321;

// `count` combined image samplers at bindings 0..count-1.
std::vector<VkDescriptorSetLayoutBinding> SamplerBindings(std::uint32_t count, VkShaderStageFlags stages) {
    // The position in the list is the binding number, so a count of 7 gives bindings 0 to 6, each
    // a single sampler seen by the same stages.
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    for (std::uint32_t b = 0; b < count; ++b) {
        bindings.push_back({b, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, stages, nullptr});
    }
    return bindings;
}

// Gives back a null handle on failure and puts the Vulkan code in `result`, so a caller can test
// the handle and still report the reason.
VkDescriptorPool CreatePool(VkDevice device, const std::vector<VkDescriptorPoolSize>& sizes, std::uint32_t maxSets,
                            VkResult& result) {
    VkDescriptorPoolCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    // Without this flag vkFreeDescriptorSets is not allowed on the pool, and a single texture's
    // set could not be given back before the whole pool is destroyed.
    info.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    info.maxSets = maxSets;
    info.poolSizeCount = static_cast<std::uint32_t>(sizes.size());
    info.pPoolSizes = sizes.data();
    VkDescriptorPool pool = VK_NULL_HANDLE;
    result = vkCreateDescriptorPool(device, &info, nullptr, &pool);
    return result == VK_SUCCESS ? pool : VK_NULL_HANDLE;
}

// Only these two codes mean that another pool could help. Other errors, such as a lost device,
// would fail again in a new pool, so AllocateDescriptorSets returns them at once.
bool IsPoolExhausted(VkResult result) {
    return result == VK_ERROR_OUT_OF_POOL_MEMORY || result == VK_ERROR_FRAGMENTED_POOL;
}

}  // namespace

// Defaulted here and not in the header because destroying the unique_ptr<VulkanBuffer> members
// needs the complete VulkanBuffer type, which this file includes.
SceneFrameBuffers::SceneFrameBuffers() = default;
SceneFrameBuffers::~SceneFrameBuffers() = default;

// Tries the pool named in `info`, then the newest overflow pool, then a new one, and rewrites
// info->descriptorPool on the way. After success that field names the pool that owns the sets, so
// callers that free them must read it back. For example, with the main pool full and no overflow,
// pool #1 is created and used; the next call fails on the main pool again and succeeds in #1
// without creating anything.
std::int32_t Renderer::AllocateDescriptorSets(VkDescriptorSetAllocateInfo* info, VkDescriptorSet* sets) {
    const VkDevice vkDevice = device->GetDevice();
    VkResult result = vk->allocateDescriptorSets(vkDevice, info, sets);
    if (!IsPoolExhausted(result)) {
        return result;
    }
    // Only the renderer's own pools grow; a caller's private pool does not.
    const std::vector<VkDescriptorPool>& overflow = vk->overflowDescriptorPools;
    // Overflow pools count as ours too, because a caller may pass back an `info` that an earlier
    // call had already moved to one of them.
    const bool ours = info->descriptorPool == vk->descriptorPool ||
                      std::find(overflow.begin(), overflow.end(), info->descriptorPool) != overflow.end();
    // The saved sizes are the recipe for an overflow pool; while they are empty there is nothing
    // to build one from.
    if (!ours || vk->descriptorPoolSizes.empty()) {
        return result;
    }
    // Only the last pool is tried, as a new one is added only after the one before it was found
    // exhausted.
    if (!overflow.empty()) {
        info->descriptorPool = overflow.back();
        result = vk->allocateDescriptorSets(vkDevice, info, sets);
        if (!IsPoolExhausted(result)) {
            return result;
        }
    }
    VkResult created = VK_SUCCESS;
    const VkDescriptorPool pool = CreatePool(vkDevice, vk->descriptorPoolSizes, vk->descriptorPoolMaxSets, created);
    if (pool == VK_NULL_HANDLE) {
        Log(LogLevel::Error, kLogCategory, "Descriptor pool exhausted and the overflow pool failed ({})",
            static_cast<int>(created));
        // Returns the exhaustion code from the last allocation, not the pool creation error, which
        // only the log line above carries.
        return result;
    }
    // Stored before the allocation is tried, so the pool is owned and later destroyed even if that
    // allocation fails.
    vk->overflowDescriptorPools.push_back(pool);
    Log(LogLevel::Info, kLogCategory, "Descriptor pool exhausted (strict driver); overflow pool #{} created ({} sets)",
        vk->overflowDescriptorPools.size(), vk->descriptorPoolMaxSets);
    info->descriptorPool = pool;
    // The last attempt, whatever it returns. A request too big for an empty pool therefore fails
    // here and does not create pools without end.
    return vk->allocateDescriptorSets(vkDevice, info, sets);
}

// Gives the caller both the set and the pool it came from, which may be an overflow pool;
// vkFreeDescriptorSets must be given that same pool. On failure both outputs are null, because
// they are cleared before the first check.
bool Renderer::AllocateEffectSet(VkDescriptorSetLayout layout, VkDescriptorSet& set, VkDescriptorPool& pool) {
    set = VK_NULL_HANDLE;
    pool = VK_NULL_HANDLE;
    if (!device || layout == VK_NULL_HANDLE || vk->descriptorPool == VK_NULL_HANDLE) {
        return false;
    }
    VkDescriptorSetAllocateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    info.descriptorPool = vk->descriptorPool;
    info.descriptorSetCount = 1;
    info.pSetLayouts = &layout;
    // AllocateDescriptorSets moves on to an overflow pool when the main one
    // is full and leaves the pool it used in the info.
    if (CheckVk(static_cast<VkResult>(AllocateDescriptorSets(&info, &set))) != VK_SUCCESS) {
        set = VK_NULL_HANDLE;
        return false;
    }
    pool = info.descriptorPool;
    return true;
}

// Fails only when there is no device. A pool or layout that could not be made stays null, and
// CreateSceneBuffers and CreateGPUTexture check for that and go on without sets. It has to run
// before either of them for their sets to exist.
bool Renderer::CreateDescriptorInfrastructure() {
    if (!device) {
        return false;
    }
    const VkDevice vkDevice = device->GetDevice();
    const vulkan::DeviceCaps& caps = device->GetCaps();
    constexpr VkShaderStageFlags kVertexFragment = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;

    // A texture's set is read by the draws and by the virtual texture's page
    // renderer, which bakes the terrain's splat map into its pages.
    vk->textureSetLayout = CreateDescriptorSetLayout(
        vkDevice, SamplerBindings(1, VK_SHADER_STAGE_FRAGMENT_BIT | VK_SHADER_STAGE_COMPUTE_BIT));
    // Binding numbers and types must agree with the `bound` array in CreateSceneBuffers: 0 is the
    // scene uniforms, 1 the point lights, 2 the bones, which only the vertex stage reads, and 3
    // the instances.
    std::vector<VkDescriptorSetLayoutBinding> scene = {
        {0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, kVertexFragment, nullptr},
        {1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, kVertexFragment, nullptr},
        {2, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr},
        {3, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, kVertexFragment, nullptr},
    };
    // Spot lights, area lights, cluster ranges, light indices and cluster occupancy, in that
    // order, which brings the set to nine bindings.
    for (std::uint32_t b = 4; b <= 8; ++b) {
        scene.push_back({b, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr});
    }
    vk->sceneSetLayout = CreateDescriptorSetLayout(vkDevice, scene);

    // Acceleration-structure descriptors exist only with that extension.
    std::vector<VkDescriptorPoolSize> sizes = {
        {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 3239},
        {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 2},
        {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 6285},
        {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 41},
    };
    if (caps.accelStruct) {
        sizes.push_back({VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, 3});
    }
    VkResult poolResult = VK_SUCCESS;
    // The sizes are totals over all sets in the pool, not per set, so the pool can run out of one
    // descriptor type before it reaches its set limit.
    vk->descriptorPool = CreatePool(vkDevice, sizes, kMainPoolSets, poolResult);
    CheckVk(poolResult);
    // Kept so that AllocateDescriptorSets can build overflow pools of the same shape, including
    // the acceleration-structure entry when the device has it.
    vk->descriptorPoolSizes = sizes;
    vk->descriptorPoolMaxSets = kMainPoolSets;

    vk->shadowSetLayout = CreateDescriptorSetLayout(vkDevice, SamplerBindings(7, VK_SHADER_STAGE_FRAGMENT_BIT));
    // The closest-hit stage may be named only where ray-tracing pipelines exist.
    const VkShaderStageFlags skyStages =
        VK_SHADER_STAGE_FRAGMENT_BIT | (caps.rayTracing ? VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR : 0);
    // Bindings 0 to 7; WriteProbeUpsampleSkyDescriptor later fills number 3.
    vk->skySetLayout = CreateDescriptorSetLayout(vkDevice, SamplerBindings(8, skyStages));

    Log(LogLevel::Info, kLogCategory, "Descriptor infrastructure created (PBR pipeline)");

    // Bindless access is optional: if the registry cannot initialize it is dropped again, and
    // CreateGPUTexture then finds none and leaves each texture's slot at -1.
    textureTable->SetBindless(std::make_unique<BindlessTextureRegistry>());
    if (!textureTable->Bindless()->Initialize(device.get())) {
        textureTable->SetBindless(nullptr);
    }
    return true;
}

// Makes one full group of buffers and one scene set per frame in flight, so the CPU can fill one
// slot while the GPU still reads another. A buffer that cannot be made ends the call with false
// and leaves the earlier ones in place; a missing set is tolerated.
bool Renderer::CreateSceneBuffers() {
    if (!device) {
        return false;
    }
    namespace L = SceneBufferLayout;
    // Bones start as identity so that a skinned draw before the first bone upload is not collapsed
    // by undefined matrices. At 64 bytes a matrix, the vector has to cover the kBoneBytes that
    // CreateBuffer is told to take from it.
    const std::vector<glm::mat4> identityBones(L::kMaxBones, glm::mat4(1.0f));
    const VkDevice vkDevice = device->GetDevice();
    for (std::uint32_t slot = 0; slot < kFramesInFlight; ++slot) {
        SceneFrameBuffers& b = sceneBuffers[slot];
        const auto make = [this](std::unique_ptr<VulkanBuffer>& target, std::uint32_t usage, std::uint64_t size,
                                 const void* initial = nullptr) {
            target = device->CreateBuffer(usage, size, initial);
            return target != nullptr;
        };
        // The || chain stops at the first buffer that fails, so those after it are not attempted.
        if (!make(b.sceneUniforms, BufferUsage::Uniform, L::kSceneUniformBytes) ||
            !make(b.pointLights, BufferUsage::Storage, L::kPointLightBytes) ||
            !make(b.spotLights, BufferUsage::Storage, L::kSpotLightBytes) ||
            !make(b.areaLights, BufferUsage::Storage, L::kAreaLightBytes) ||
            !make(b.clusterRanges, BufferUsage::Storage, L::kClusterRangeBytes) ||
            !make(b.lightIndices, BufferUsage::Storage, L::kLightIndexBytes) ||
            !make(b.clusterOccupancy, BufferUsage::Storage, L::kClusterOccupancyBytes) ||
            !make(b.bones, BufferUsage::Storage, L::kBoneBytes, identityBones.data()) ||
            !make(b.instances, BufferUsage::Storage, L::kInstanceBytes) ||
            !make(b.indirectCommands, BufferUsage::Storage | BufferUsage::Indirect, L::kIndirectCommandBytes) ||
            !make(b.cullCandidates, BufferUsage::Storage, L::kCullCandidateBytes)) {
            return false;
        }

        VkDescriptorSet& set = vk->sceneSets[slot];
        set = VK_NULL_HANDLE;
        if (vk->descriptorPool != VK_NULL_HANDLE && vk->sceneSetLayout != VK_NULL_HANDLE) {
            VkDescriptorSetAllocateInfo allocate{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
            allocate.descriptorPool = vk->descriptorPool;
            allocate.descriptorSetCount = 1;
            allocate.pSetLayouts = &vk->sceneSetLayout;
            if (CheckVk(static_cast<VkResult>(AllocateDescriptorSets(&allocate, &set))) != VK_SUCCESS) {
                set = VK_NULL_HANDLE;
            }
        }
        // Without a set there is nothing to write, but the slot keeps its buffers. The indirect
        // commands and cull candidates are not part of this set in any case.
        if (set == VK_NULL_HANDLE) {
            continue;
        }
        // Binding order of the scene set.
        const VulkanBuffer* bound[9] = {b.sceneUniforms.get(), b.pointLights.get(),  b.bones.get(),
                                        b.instances.get(),     b.spotLights.get(),   b.areaLights.get(),
                                        b.clusterRanges.get(), b.lightIndices.get(), b.clusterOccupancy.get()};
        // Both arrays sit outside the loop because each write points into `infos`, which must stay
        // alive until vkUpdateDescriptorSets has read it.
        VkDescriptorBufferInfo infos[9];
        VkWriteDescriptorSet writes[9];
        for (std::uint32_t i = 0; i < 9; ++i) {
            infos[i] = {bound[i]->GetHandle(), 0, bound[i]->GetSize()};
            writes[i] = VkWriteDescriptorSet{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
            writes[i].dstSet = set;
            writes[i].dstBinding = i;
            writes[i].descriptorCount = 1;
            // Has to match the type the scene layout declares: binding 0 is the uniform buffer, 1
            // to 8 are storage buffers.
            writes[i].descriptorType = i == 0 ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
            writes[i].pBufferInfo = &infos[i];
        }
        vkUpdateDescriptorSets(vkDevice, 9, writes, 0, nullptr);
    }
    Log(LogLevel::Info, kLogCategory, "Scene UBOs, light SSBOs, and bone SSBOs created");
    return true;
}

// Vulkan demands that no pending GPU work still uses these buffers, sets and pools, so the caller
// must have let the GPU finish first. It also needs the device alive, and returns without doing
// anything once that is gone.
void Renderer::DestroyDescriptorInfrastructure() {
    if (!device) {
        return;
    }
    const VkDevice vkDevice = device->GetDevice();
    textureTable->SetBindless(nullptr);
    for (std::uint32_t slot = 0; slot < kFramesInFlight; ++slot) {
        SceneFrameBuffers& b = sceneBuffers[slot];
        b.sceneUniforms.reset();
        b.pointLights.reset();
        b.spotLights.reset();
        b.areaLights.reset();
        b.bones.reset();
        b.instances.reset();
        b.indirectCommands.reset();
        b.cullCandidates.reset();
        // The three cluster buffers go with the renderer.
    }
    // The cull sets point at the buffers above and come from the pool below.
    DestroyCullPipeline();
    for (VkDescriptorPool pool : vk->overflowDescriptorPools) {
        vkDestroyDescriptorPool(vkDevice, pool, nullptr);
    }
    // Emptied so that AllocateDescriptorSets cannot pick a destroyed pool as the newest one.
    vk->overflowDescriptorPools.clear();
    if (vk->descriptorPool != VK_NULL_HANDLE) {
        // Every set allocated from it (scene sets, per-texture sets) goes with it.
        vkDestroyDescriptorPool(vkDevice, vk->descriptorPool, nullptr);
        vk->descriptorPool = VK_NULL_HANDLE;
    }
    // Destroying the pools already freed these sets; clearing the handles keeps stale ones from
    // being bound.
    vk->sceneSets = {};
    ui->ForgetTextureSets();  // its keys were sets of the destroyed pools
    // Each handle is nulled after it is destroyed, so a second call skips it.
    for (VkDescriptorSetLayout* layout : {&vk->textureSetLayout, &vk->sceneSetLayout, &vk->skySetLayout}) {
        if (*layout != VK_NULL_HANDLE) {
            vkDestroyDescriptorSetLayout(vkDevice, *layout, nullptr);
            *layout = VK_NULL_HANDLE;
        }
    }
    // A null sky set makes WriteProbeUpsampleSkyDescriptor return early.
    vk->skySet = VK_NULL_HANDLE;
}

}  // namespace kavo::rhi
