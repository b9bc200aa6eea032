// The surface cache's objects: the card array, its sampler and the bake
// pass, their creation, the recording of a bake and their release.

#include "engine/rhi/private/surface_cache/surface_cache.h"

#include <vector>

#include "engine/core/log.h"
#include "engine/rhi/private/frame/frame_image.h"
#include "engine/rhi/private/scene/scene_draw_state.h"
#include "engine/rhi/private/sdf/distance_fields.h"
#include "engine/rhi/private/surface_cache/surface_cache_cards.h"
#include "engine/rhi/private/vulkan/commands/one_time_submit.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/pipelines/descriptor_set_layout.h"
#include "engine/rhi/private/vulkan/pipelines/effect_compute_pipeline.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_shader_module.h"
#include "engine/rhi/private/vulkan/resources/vulkan_handle_release.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;
using vulkan::CheckVk;
using vulkan::kLogCategory;

// One mip level and all layers: the clear and the transitions below use this range, so the whole
// array moves between layouts together.
constexpr VkImageSubresourceRange kSurfaceCacheRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, kSurfaceCacheLayers};
// The composite's card view (fragment) and the probe pass (compute) read the cache.
constexpr VkPipelineStageFlags kSurfaceCacheReaders =
    VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;

// The binding numbers and types here must agree with the three writes in CreateBakePass and with
// the bake shader: 0 is the card array as a storage image, 1 the array of mesh volumes, 2 the sky
// view.
VkDescriptorSetLayout CreateSurfaceCacheBakeSetLayout(VkDevice device) {
    const VkDescriptorSetLayoutBinding bindings[] = {
        {0, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
        {1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, DistanceFields::kMeshSlots, VK_SHADER_STAGE_COMPUTE_BIT,
         nullptr},
        {2, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
    };
    return CreateDescriptorSetLayout(device, bindings);
}

}  // namespace

// Defaulted here, where the shader module and pipeline headers are included, because unique_ptr
// needs the complete types to delete them.
SurfaceCache::SurfaceCache() = default;
SurfaceCache::~SurfaceCache() = default;

bool SurfaceCache::Create(vulkan::VulkanDevice& device) {
    const VkDevice vkDevice = device.GetDevice();

    OwnedImageDesc desc;
    desc.type = VK_IMAGE_TYPE_2D;
    desc.viewType = VK_IMAGE_VIEW_TYPE_2D_ARRAY;
    desc.format = VK_FORMAT_R16G16B16A16_SFLOAT;
    desc.extent = {kSurfaceCacheCardSize, kSurfaceCacheCardSize, 1};
    desc.layers = kSurfaceCacheLayers;
    // Transfer source lets tools and tests read the cards back.
    desc.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                 VK_IMAGE_USAGE_STORAGE_BIT;
    desc.debugName = "AuroraSurfaceCache";
    m_cache = CreateOwnedImage(device, desc);

    m_sampler = CreateFrameSampler(vkDevice, true, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                   VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, 1.0f);

    const bool made =
        m_cache.image != VK_NULL_HANDLE && m_cache.memory != VK_NULL_HANDLE && m_cache.view != VK_NULL_HANDLE;
    if (made) {
        // The clear leaves the array in the layout RecordBake names as its old one, so the first
        // bake needs no special case, and readers find black cards until then.
        vulkan::OneTimeSubmit oneShot(device);
        if (oneShot.IsRecording()) {
            const VkCommandBuffer cmd = oneShot.Get();
            // The undefined old layout discards the contents, which is fine before a full clear;
            // there is no earlier access to wait for, hence the zero source mask.
            RecordImageTransition(cmd, m_cache.image, kSurfaceCacheRange, VK_IMAGE_LAYOUT_UNDEFINED,
                                  VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT,
                                  VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
            const VkClearColorValue clear{{0.0f, 0.0f, 0.0f, 1.0f}};
            vkCmdClearColorImage(cmd, m_cache.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &clear, 1,
                                 &kSurfaceCacheRange);
            RecordImageTransition(cmd, m_cache.image, kSurfaceCacheRange, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                  VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                                  VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, kSurfaceCacheReaders);
            oneShot.SubmitAndWait();
        }
        // A fixed figure rather than the device allocation's size. The texels come to 64 x 64 x 54
        // x 8 bytes = 1,769,472.
        m_bytes = kSurfaceCacheBytes;
    }
    return made;
}

// Needs Create to have run. Checks the inputs, builds the pipeline, then writes the set once: it
// keeps naming these views and this sampler, so replacing any of them calls for a new write before
// the next bake.
bool SurfaceCache::CreateBakePass(const FramePassSetup& setup, const SurfaceCacheBakeInputs& inputs) {
    vulkan::VulkanDevice& device = setup.device;
    if (m_cache.view == VK_NULL_HANDLE || inputs.meshSdfSampler == VK_NULL_HANDLE ||
        inputs.skyViewLut == VK_NULL_HANDLE) {
        Log(LogLevel::Warning, kLogCategory, "CreateSurfaceCacheBakePipeline: prerequisites missing — bailing");
        return false;
    }
    // The size test comes before the indexing, so a short span ends in the warning. Past this loop
    // the span has at least kMeshSlots views, none of them null, which the descriptor write for
    // binding 1 relies on.
    for (std::uint32_t slot = 0; slot < DistanceFields::kMeshSlots; ++slot) {
        // Published once uploaded: an unfilled volume has no view here.
        if (slot >= inputs.meshSdfViews.size() || inputs.meshSdfViews[slot] == VK_NULL_HANDLE) {
            Log(LogLevel::Warning, kLogCategory, "CreateSurfaceCacheBakePipeline: mesh SDF {} not ready", slot);
            return false;
        }
    }
    const VkDevice vkDevice = device.GetDevice();
    m_bakeSetLayout = CreateSurfaceCacheBakeSetLayout(vkDevice);
    if (!BuildEffectComputePipeline(device, setup.shaderCode("surface_cache_bake.comp"), m_bakeSetLayout,
                                    "Surface cache bake shader load failed", "Surface cache bake pipeline init failed",
                                    m_bakeShader, m_bakePipeline)) {
        return false;
    }

    VkDescriptorSet set = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    if (setup.allocateSet(m_bakeSetLayout, set, pool)) {
        // The general layout is the one RecordBake puts the array in around its dispatches. A
        // storage image takes no sampler.
        const VkDescriptorImageInfo cache{VK_NULL_HANDLE, m_cache.view, VK_IMAGE_LAYOUT_GENERAL};
        std::vector<VkDescriptorImageInfo> volumes;
        volumes.reserve(DistanceFields::kMeshSlots);
        for (const VkImageView view : inputs.meshSdfViews) {
            volumes.push_back({inputs.meshSdfSampler, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL});
        }
        // The sky view is read through the mesh volumes' sampler; the inputs carry no other.
        const VkDescriptorImageInfo sky{inputs.meshSdfSampler, inputs.skyViewLut,
                                        VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        VkWriteDescriptorSet writes[3];
        // Values shared by the writes; the storage type of binding 0 and the array count of
        // binding 1 are set afterwards. The writes only point at the image infos, so those must
        // live until vkUpdateDescriptorSets.
        for (std::uint32_t b = 0; b < 3; ++b) {
            writes[b] = VkWriteDescriptorSet{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
            writes[b].dstSet = set;
            writes[b].dstBinding = b;
            writes[b].descriptorCount = 1;
            writes[b].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        }
        writes[0].descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
        writes[0].pImageInfo = &cache;
        writes[1].descriptorCount = DistanceFields::kMeshSlots;
        writes[1].pImageInfo = volumes.data();
        writes[2].pImageInfo = &sky;
        vkUpdateDescriptorSets(vkDevice, 3, writes, 0, nullptr);
        // Kept only after it has been written, so RecordBake cannot bind a set without contents.
        m_bakeSet = set;
    }
    Log(LogLevel::Info, kLogCategory, "Aurora surface cache bake pipeline ready");
    return true;
}

// Moves the array to the general layout, dispatches once per mesh and face, and moves it back for
// its readers. On false the caller, BakeSurfaceCache, leaves its refresh request set, so the bake
// is tried again at its next call.
bool SurfaceCache::RecordBake(const FramePassContext& frame, const SurfaceCacheSun& sun) {
    if (!m_bakePipeline || m_bakeSet == VK_NULL_HANDLE || m_cache.image == VK_NULL_HANDLE ||
        frame.commands == VK_NULL_HANDLE) {
        return false;
    }
    const VkCommandBuffer cmd = frame.commands;
    // Waits for earlier fragment and compute reads of the cards before the bake overwrites them.
    RecordImageTransition(cmd, m_cache.image, kSurfaceCacheRange, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                          VK_IMAGE_LAYOUT_GENERAL, VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_SHADER_WRITE_BIT,
                          kSurfaceCacheReaders, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, m_bakePipeline->GetPipeline());
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, m_bakePipeline->GetLayout(), 0, 1, &m_bakeSet, 0,
                            nullptr);
    // 64 / 8 = 8 groups along each axis. The division rounds down, so a card size of 70 would also
    // give 8; keep the size a multiple of 8, and the divisor in step with the shader's group size.
    constexpr std::uint32_t kGroups = kSurfaceCacheCardSize / 8;
    for (std::uint32_t mesh = 0; mesh < kSurfaceCacheMeshes; ++mesh) {
        for (std::uint32_t face = 0; face < kSurfaceCacheFaces; ++face) {
            // The first dispatch is already ordered by the layout transition above, so 54 cards
            // take 53 of these barriers.
            if (mesh != 0 || face != 0) {
                // Each dispatch writes its own layer, but through a view of
                // the whole array: order the writes so none is seen racing.
                VkMemoryBarrier order{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
                order.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
                order.dstAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
                vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0,
                                     1, &order, 0, nullptr, 0, nullptr);
            }
            // The sun is the same for the whole bake; only mesh and face change per dispatch.
            // vkCmdPushConstants copies the data while recording, so a local is enough.
            const SurfaceCacheBakePushData push =
                MakeSurfaceCacheBakePush(sun.direction, sun.intensity, sun.color, mesh, face);
            vkCmdPushConstants(cmd, m_bakePipeline->GetLayout(), VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(push), &push);
            vkCmdDispatch(cmd, kGroups, kGroups, 1);
        }
    }
    // Makes the last writes visible to the readers, so passes recorded later in the same frame can
    // sample the new cards.
    RecordImageTransition(cmd, m_cache.image, kSurfaceCacheRange, VK_IMAGE_LAYOUT_GENERAL,
                          VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_SHADER_WRITE_BIT,
                          VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, kSurfaceCacheReaders);
    // Counts bakes recorded, not bakes the device has finished.
    ++m_bakeCount;
    return true;
}

// The device must have finished all work that uses these objects. The pipeline and its module go
// first, then the layout, the sampler and the array; the size and the count return to zero, as
// before Create.
void SurfaceCache::Destroy(VkDevice device) {
    m_bakePipeline.reset();
    m_bakeShader.reset();
    DestroySetLayout(device, m_bakeSetLayout);
    m_bakeSet = VK_NULL_HANDLE;  // returned with the pool
    DestroySampler(device, m_sampler);
    DestroyOwnedImage(device, m_cache);
    m_bytes = 0;
    m_bakeCount = 0;
}

}  // namespace kavo::rhi
