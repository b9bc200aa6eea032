// The virtual shadow map: a 4096 x 4096 depth atlas of four clipmap levels
// around the camera, bound page by page when the device offers sparse
// residency (so levels and trailing pages can be evicted), its residency
// rebind and its pass.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/rhi/private/shadows/virtual_shadow_map.h"

#include "engine/core/log.h"
#include "engine/core/math/frustum.h"
#include "engine/rhi/private/frame/descriptor_writes.h"
#include "engine/rhi/private/shadows/shadow_sampler.h"
#include "engine/rhi/private/shadows/vsm_caster_draw.h"
#include "engine/rhi/private/vulkan/commands/depth_only_rendering.h"
#include "engine/rhi/private/vulkan/commands/image_barrier.h"
#include "engine/rhi/private/vulkan/commands/one_time_submit.h"
#include "engine/rhi/private/vulkan/commands/render_graph.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_debug_name.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/resources/image_create_info.h"
#include "engine/rhi/private/vulkan/resources/vulkan_handle_release.h"
#include "engine/rhi/private/vulkan/resources/vulkan_memory.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;
using vulkan::CheckVk;
using vulkan::kLogCategory;

// QueryShadowSamplerFilter asks about this same format by name. Another format here needs the same
// change there, or the sampler could get a filter the atlas does not support.
constexpr VkFormat kAtlasFormat = VK_FORMAT_D32_SFLOAT;
constexpr VkImageUsageFlags kAtlasUsage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
// Vulkan requires the binding flag alongside the residency flag. Residency is what lets the image
// be used while some of its pages have no memory.
constexpr VkImageCreateFlags kSparseFlags = VK_IMAGE_CREATE_SPARSE_BINDING_BIT | VK_IMAGE_CREATE_SPARSE_RESIDENCY_BIT;

VkImageCreateInfo AtlasImageInfo(VkImageCreateFlags flags) {
    return Image2DCreateInfo(kAtlasFormat, {kVSMAtlasSize, kVSMAtlasSize}, kAtlasUsage, flags);
}

// One bind per page of every level, level-major and page-minor; a page
// without memory is unbound.
std::vector<VkSparseImageMemoryBind> PageBinds(const VSMAtlasObjects& atlas, const VSMResidencyTable& bound,
                                               std::uint32_t& withMemory) {
    std::vector<VkSparseImageMemoryBind> binds;
    binds.reserve(static_cast<std::size_t>(kVSMLevelCount) * atlas.pagesPerLevel);
    withMemory = 0;
    for (std::uint32_t level = 0; level < kVSMLevelCount; ++level) {
        for (std::uint32_t page = 0; page < atlas.pagesPerLevel; ++page) {
            const VSMRect rect =
                VSMPageRect(level, page, atlas.gridWidth, atlas.granularityWidth, atlas.granularityHeight);
            VkSparseImageMemoryBind bind{};
            bind.subresource = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 0};
            bind.offset = {static_cast<std::int32_t>(rect.x), static_cast<std::int32_t>(rect.y), 0};
            bind.extent = {rect.width, rect.height, 1};
            // Null memory in a bind unbinds that region. A page left out of bound is therefore
            // detached from the image even if its handle is still held in atlas.pages.
            bind.memory = bound[level][page] ? atlas.pages[level][page] : VK_NULL_HANDLE;
            bind.memoryOffset = 0;
            withMemory += bind.memory != VK_NULL_HANDLE ? 1 : 0;
            binds.push_back(bind);
        }
    }
    return binds;
}

// Submits the binds on the graphics queue and waits for them.
void SubmitPageBinds(VkDevice device, VkQueue queue, VkImage image, const std::vector<VkSparseImageMemoryBind>& binds) {
    VkSparseImageMemoryBindInfo imageBinds{};
    imageBinds.image = image;
    imageBinds.bindCount = static_cast<std::uint32_t>(binds.size());
    imageBinds.pBinds = binds.data();
    // The submission names no semaphores, so its order against rendering rests on host waits: this
    // function waits before returning, and RebindResidency idles the queue before calling it.
    VkBindSparseInfo info{VK_STRUCTURE_TYPE_BIND_SPARSE_INFO};
    info.imageBindCount = 1;
    info.pImageBinds = &imageBinds;
    const VkFenceCreateInfo fenceInfo{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    VkFence fence = VK_NULL_HANDLE;
    if (CheckVk(vkCreateFence(device, &fenceInfo, nullptr, &fence)) != VK_SUCCESS) {
        fence = VK_NULL_HANDLE;
    }
    // The wait has no timeout. The other branch covers both a missing fence and a failed submit;
    // in the second case the fence has nothing pending and can be destroyed as well.
    if (CheckVk(vkQueueBindSparse(queue, 1, &info, fence)) == VK_SUCCESS && fence != VK_NULL_HANDLE) {
        (void)CheckVk(vkWaitForFences(device, 1, &fence, VK_TRUE, UINT64_MAX));
    } else {
        // Without a fence to wait on, the queue itself is waited for.
        (void)CheckVk(vkQueueWaitIdle(queue));
    }
    if (fence != VK_NULL_HANDLE) {
        vkDestroyFence(device, fence, nullptr);
    }
}

// A failed allocation gives null, which PageBinds turns into an unbound page, so callers need not
// stop. One allocation per page is what lets RebindResidency free pages one at a time.
VkDeviceMemory AllocatePage(VkDevice device, std::uint64_t bytes, std::uint32_t type) {
    VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    info.allocationSize = bytes;
    info.memoryTypeIndex = type;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    if (CheckVk(vkAllocateMemory(device, &info, nullptr, &memory)) != VK_SUCCESS) {
        return VK_NULL_HANDLE;
    }
    return memory;
}

}  // namespace

VirtualShadowMap::VirtualShadowMap() = default;
// The destructor does not call Destroy, which needs the device as an argument. The owner has to
// call it while the device still exists.
VirtualShadowMap::~VirtualShadowMap() = default;

// Tries a sparse image first, then an ordinary one, gives it memory, and finally makes the view,
// sampler, descriptor and first layout. Returns true when the image has memory; otherwise Destroy
// has already cleared what was made. maxPages is written on the sparse path alone, with the number
// of pages one level has.
bool VirtualShadowMap::Create(vulkan::VulkanDevice& device, VkDescriptorSet shadowSet, std::uint32_t& maxPages) {
    const VkDevice vkDevice = device.GetDevice();
    const VkPhysicalDevice gpu = device.GetPhysicalDevice();
    VSMAtlasObjects& atlas = m_atlas;

    // Sparse only when the device offers 2D residency and the depth format
    // itself can be sparse; any step that says no falls back to one
    // allocation with its reason in the log.
    VSMSparsePlan plan;
    if (device.GetCaps().sparseImages) {
        VSMSparseFacts facts;
        std::uint32_t count = 0;
        // Called twice, the usual Vulkan pattern: a null array asks for the count, then the filled
        // array is cut to the number really written.
        atlas.getSparseFormatProperties(gpu, kAtlasFormat, VK_IMAGE_TYPE_2D, VK_SAMPLE_COUNT_1_BIT, kAtlasUsage,
                                        VK_IMAGE_TILING_OPTIMAL, &count, nullptr);
        std::vector<VkSparseImageFormatProperties> properties(count);
        if (count > 0) {
            atlas.getSparseFormatProperties(gpu, kAtlasFormat, VK_IMAGE_TYPE_2D, VK_SAMPLE_COUNT_1_BIT, kAtlasUsage,
                                            VK_IMAGE_TILING_OPTIMAL, &count, properties.data());
            properties.resize(count);
        }
        // The atlas binds its pages through the depth aspect: a format whose
        // sparse blocks are not reported for that aspect has no depth
        // residency to offer (lavapipe lists D32_SFLOAT's blocks under the
        // colour aspect, and depth rendered into such an image does not read
        // back where it was drawn).
        facts.formatHasSparse = std::any_of(properties.begin(), properties.end(), [](const auto& p) {
            return (p.aspectMask & VK_IMAGE_ASPECT_DEPTH_BIT) != 0;
        });
        if (facts.formatHasSparse) {
            const VkImageCreateInfo info = AtlasImageInfo(kSparseFlags);
            // Sparse requirements can be asked only of an existing image, so it is created before
            // the plan is known and destroyed again if the plan refuses.
            facts.sparseImageCreated = CheckVk(vkCreateImage(vkDevice, &info, nullptr, &atlas.image)) == VK_SUCCESS;
            if (!facts.sparseImageCreated) {
                atlas.image = VK_NULL_HANDLE;
            }
        }
        if (facts.sparseImageCreated) {
            count = 0;
            atlas.getSparseRequirements(vkDevice, atlas.image, &count, nullptr);
            facts.requirements.resize(count);
            if (count > 0) {
                atlas.getSparseRequirements(vkDevice, atlas.image, &count, facts.requirements.data());
                facts.requirements.resize(count);
            }
        }
        // Facts that were not gathered keep their defaults, so a step that failed above reaches
        // the plan too, and the plan supplies the reason that is logged.
        plan = PlanVSMSparse(facts);
        if (!plan.sparse) {
            Log(LogLevel::Error, kLogCategory, "{}", plan.error);
            // A sparse image cannot take an ordinary bind: make it again
            // without the sparse flags.
            Release(vkDevice, atlas.image, vkDestroyImage);
        }
    }
    // A null handle is the single sign that a plain image is needed: sparse images were not
    // offered, could not be created or were given up above.
    if (atlas.image == VK_NULL_HANDLE) {
        const VkImageCreateInfo info = AtlasImageInfo(0);
        if (CheckVk(vkCreateImage(vkDevice, &info, nullptr, &atlas.image)) != VK_SUCCESS) {
            atlas.image = VK_NULL_HANDLE;
        }
    }
    bool memoryBound = false;
    if (atlas.image != VK_NULL_HANDLE) {
        vulkan::SetImageDebugName(vkDevice, atlas.image, "VSMAtlas");
        VkMemoryRequirements requirements{};
        vkGetImageMemoryRequirements(vkDevice, atlas.image, &requirements);
        // The type must be one the image allows and local to the device. The sparse path keeps it
        // in pageMemoryType, since pages allocated later come from the same type.
        const std::uint32_t memoryType =
            vulkan::FindMemoryType(gpu, requirements.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
        if (memoryType == vulkan::kNoMemoryType) {
            Log(LogLevel::Error, kLogCategory, "VSM atlas: no device-local memory type for the atlas");
        } else if (plan.sparse) {
            atlas.granularityWidth = plan.granularityWidth;
            atlas.granularityHeight = plan.granularityHeight;
            atlas.gridWidth = plan.gridWidth;
            atlas.gridHeight = plan.gridHeight;
            atlas.pagesPerLevel = plan.pagesPerLevel;
            atlas.bytesPerPage = plan.bytesPerPage;
            atlas.pageMemoryType = memoryType;
            maxPages = plan.pagesPerLevel;
            for (std::uint32_t level = 0; level < kVSMLevelCount; ++level) {
                for (std::uint32_t page = 0; page < atlas.pagesPerLevel; ++page) {
                    atlas.pages[level][page] = AllocatePage(vkDevice, atlas.bytesPerPage, memoryType);
                    memoryBound = memoryBound || atlas.pages[level][page] != VK_NULL_HANDLE;
                    atlas.resident[level][page] = true;
                }
            }
            std::uint32_t withMemory = 0;
            // The atlas starts with all levels marked resident. The binds have to be in place
            // before the layout transition further down touches the image. The count in withMemory
            // is not read here.
            SubmitPageBinds(vkDevice, device.GetGraphicsQueue(), atlas.image,
                            PageBinds(atlas, atlas.resident, withMemory));
            // For example, 256 pages of 65536 bytes on four levels make 65536 * 256 * 4 = 67108864
            // bytes, or 64 MiB, which is 4096 * 4096 texels of four bytes.
            atlas.residentBytes = atlas.bytesPerPage * atlas.pagesPerLevel * kVSMLevelCount;
            atlas.sparseActive = true;
            Log(LogLevel::Info, kLogCategory, "Sparse VSM: granularity {}x{}, {} pages per tile ({}x{} grid), {} bytes/page",
                atlas.granularityWidth, atlas.granularityHeight, atlas.pagesPerLevel, atlas.gridWidth, atlas.gridHeight,
                atlas.bytesPerPage);
        } else {
            VkMemoryAllocateInfo allocInfo{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
            allocInfo.allocationSize = requirements.size;
            allocInfo.memoryTypeIndex = memoryType;
            if (CheckVk(vkAllocateMemory(vkDevice, &allocInfo, nullptr, &atlas.monolithicMemory)) != VK_SUCCESS) {
                atlas.monolithicMemory = VK_NULL_HANDLE;
            } else {
                memoryBound =
                    CheckVk(vkBindImageMemory(vkDevice, atlas.image, atlas.monolithicMemory, 0)) == VK_SUCCESS;
            }
        }
    }

    if (atlas.image != VK_NULL_HANDLE && memoryBound) {
        VkImageViewCreateInfo viewInfo{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
        viewInfo.image = atlas.image;
        viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
        viewInfo.format = kAtlasFormat;
        // One mip level and one layer: the clipmap levels are regions of a single 2D image, not
        // mips or array layers.
        viewInfo.subresourceRange = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1};
        if (CheckVk(vkCreateImageView(vkDevice, &viewInfo, nullptr, &atlas.view)) != VK_SUCCESS) {
            atlas.view = VK_NULL_HANDLE;
        }
        const VkSamplerCreateInfo samplerInfo = MakeShadowSamplerInfo(QueryShadowSamplerFilter(gpu));
        if (CheckVk(vkCreateSampler(vkDevice, &samplerInfo, nullptr, &atlas.sampler)) != VK_SUCCESS) {
            atlas.sampler = VK_NULL_HANDLE;
        }
        WriteShadowSetBinding(vkDevice, shadowSet);

        // The atlas is sampled before its first pass (and while r.vsm is
        // off): it must carry the layout its descriptors name.
        vulkan::OneTimeSubmit oneShot(device);
        if (oneShot.IsRecording()) {
            const VkImageSubresourceRange atlasRange{VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1};
            // The image has not been used yet, so there is nothing to wait for and no contents to
            // keep: hence the undefined layout, top of pipe and no source access.
            RecordImageTransition(oneShot.Get(), atlas.image, atlasRange, VK_IMAGE_LAYOUT_UNDEFINED,
                                  VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, 0, VK_ACCESS_SHADER_READ_BIT,
                                  VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
            oneShot.SubmitAndWait();
        }
        Log(LogLevel::Info, kLogCategory, "VSM atlas ready ({}x{} D32_SFLOAT, {})", kVSMAtlasSize, kVSMAtlasSize,
            atlas.sparseActive ? "sparse residency, all 4 tiles bound" : "monolithic bind");
    }
    if (atlas.image == VK_NULL_HANDLE || !memoryBound) {
        // Nothing that cannot be drawn may stay: the pass and the descriptors
        // go by the image alone.
        Destroy(vkDevice);
        return false;
    }
    return true;
}

// The set promises the read-only layout for binding 4, so whatever draws into the atlas must
// return it to that layout before it is sampled. With a missing handle nothing is written.
void VirtualShadowMap::WriteShadowSetBinding(VkDevice device, VkDescriptorSet shadowSet) const {
    const VSMAtlasObjects& atlas = m_atlas;
    if (device == VK_NULL_HANDLE || shadowSet == VK_NULL_HANDLE || atlas.view == VK_NULL_HANDLE ||
        atlas.sampler == VK_NULL_HANDLE) {
        return;
    }
    WriteImageBinding(device, shadowSet, 4, atlas.view, atlas.sampler, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);
}

// May be called on a half-made atlas or twice, since handles are tested and then nulled. With a
// null device no Vulkan call is made and the fields are just reset. The device must have finished
// using the atlas.
void VirtualShadowMap::Destroy(VkDevice device) {
    VSMAtlasObjects& atlas = m_atlas;
    if (device != VK_NULL_HANDLE) {
        const VkDevice vkDevice = device;
        // The view goes before its image and the memory after it, so nothing is freed while
        // something that depends on it still exists.
        if (atlas.sampler != VK_NULL_HANDLE) {
            vkDestroySampler(vkDevice, atlas.sampler, nullptr);
        }
        if (atlas.view != VK_NULL_HANDLE) {
            vkDestroyImageView(vkDevice, atlas.view, nullptr);
        }
        if (atlas.image != VK_NULL_HANDLE) {
            vkDestroyImage(vkDevice, atlas.image, nullptr);
        }
        if (atlas.monolithicMemory != VK_NULL_HANDLE) {
            vkFreeMemory(vkDevice, atlas.monolithicMemory, nullptr);
        }
        // Walks the whole table instead of stopping at pagesPerLevel, so it finds the pages
        // whatever the counts hold; a plain atlas has only null entries here.
        for (auto& level : atlas.pages) {
            for (VkDeviceMemory& page : level) {
                if (page != VK_NULL_HANDLE) {
                    vkFreeMemory(vkDevice, page, nullptr);
                }
            }
        }
    }
    atlas.sampler = VK_NULL_HANDLE;
    atlas.view = VK_NULL_HANDLE;
    atlas.image = VK_NULL_HANDLE;
    atlas.monolithicMemory = VK_NULL_HANDLE;
    for (auto& level : atlas.pages) {
        level.fill(VK_NULL_HANDLE);
    }
    for (auto& level : atlas.resident) {
        level.fill(false);
    }
    atlas.residentBytes = 0;
    atlas.sparseActive = false;
    atlas.pageMemoryType = 0;
    atlas.bytesPerPage = 0;
    atlas.granularityWidth = 0;
    atlas.granularityHeight = 0;
    atlas.gridWidth = 0;
    atlas.gridHeight = 0;
    atlas.pagesPerLevel = 0;
}

// Brings the bound pages in line with the caps and extents, and returns true when it rebound them.
// A rebind idles the graphics queue and so stalls rendering; unchanged settings leave before that.
bool VirtualShadowMap::RebindResidency(vulkan::VulkanDevice& device, const VSMResidencyCaps& caps,
                                       const std::array<float, kVSMLevelCount>& extents, VkDescriptorSet shadowSet) {
    VSMAtlasObjects& atlas = m_atlas;
    if (!atlas.sparseActive || atlas.bytesPerPage == 0 || atlas.image == VK_NULL_HANDLE || atlas.pagesPerLevel == 0) {
        return false;
    }
    // The steady case: one pass over the flags, nothing else.
    if (VSMResidencyMatches(atlas.resident, caps, atlas.pagesPerLevel, extents)) {
        return false;
    }
    VSMResidencyTable wanted{};
    ComputeVSMWantedResidency(caps, atlas.pagesPerLevel, extents, wanted);

    const VkDevice vkDevice = device.GetDevice();
    const VkQueue queue = device.GetGraphicsQueue();
    // Frames still in flight read and write the atlas: no page may change
    // its memory under them.
    (void)CheckVk(vkQueueWaitIdle(queue));
    std::vector<VkDeviceMemory> released;
    for (std::uint32_t level = 0; level < kVSMLevelCount; ++level) {
        for (std::uint32_t page = 0; page < atlas.pagesPerLevel; ++page) {
            const bool want = wanted[level][page];
            // An unchanged page keeps its allocation; the bind list below still names it and binds
            // it again to the same memory.
            if (want == atlas.resident[level][page]) {
                continue;
            }
            VkDeviceMemory& memory = atlas.pages[level][page];
            if (want) {
                memory = AllocatePage(vkDevice, atlas.bytesPerPage, atlas.pageMemoryType);
                atlas.residentBytes += atlas.bytesPerPage;
            } else {
                // Freed once the unbind has completed.
                if (memory != VK_NULL_HANDLE) {
                    released.push_back(memory);
                }
                memory = VK_NULL_HANDLE;
                // The min stops the subtraction at zero, where an unsigned count would wrap round
                // to a huge value.
                atlas.residentBytes -= std::min(atlas.residentBytes, atlas.bytesPerPage);
            }
        }
    }
    std::uint32_t withMemory = 0;
    SubmitPageBinds(vkDevice, queue, atlas.image, PageBinds(atlas, wanted, withMemory));
    atlas.resident = wanted;
    (void)CheckVk(vkQueueWaitIdle(queue));
    // The memory may be freed only now: the image referred to it until the unbind had finished.
    for (VkDeviceMemory memory : released) {
        vkFreeMemory(vkDevice, memory, nullptr);
    }

    // A rebind does not change the view or the sampler, so the set is written with the same
    // handles. This happens while the queue is idle, as a set in use by pending work must not be
    // updated.
    WriteShadowSetBinding(vkDevice, shadowSet);
    // Shifting the byte count right by 20 gives MiB: 512 pages of 65536 bytes are 33554432 bytes,
    // or 32. The page and tile limits are clamped for the log, so a cap above what exists shows as
    // the real maximum.
    Log(LogLevel::Info, kLogCategory,
        "VSM residency rebind: bound={}/{} pages ({} MB resident, max {} pages/tile, max {} tiles, max dist {:.1f} m)",
        withMemory, kVSMLevelCount * atlas.pagesPerLevel, (withMemory * atlas.bytesPerPage) >> 20,
        std::min(caps.maxPages, atlas.pagesPerLevel), std::min(caps.maxTiles, kVSMLevelCount), caps.maxDistance);
    return true;
}

// Offers the frame's casters to each level in turn inside one rendering of the atlas. It checks no
// handles, so Create must have succeeded, and levelPipeline must really be a VulkanPipelineBase,
// as the cast is unchecked. The atlas starts and ends in its sampled layout.
void VirtualShadowMap::Record(const FramePassContext& frame, const IRHIPipeline& levelPipeline,
                              const std::vector<ShadowCaster>& casters, const ShadowPassCommands& casterCommands,
                              const std::array<glm::mat4, kVSMLevelCount>& matrices, const MeshBoundsFn& meshBounds,
                              bool logStats) {
    VSMAtlasObjects& atlas = m_atlas;
    const VkCommandBuffer commands = frame.commands;
    const auto* pipeline = static_cast<const vulkan::VulkanPipelineBase*>(&levelPipeline);

    {
        // The barrier has to be recorded before rendering begins. The starting layout given here
        // is the one Create or the previous Record left.
        vulkan::RenderGraph graph;
        const std::uint32_t id = graph.ImportImage("vsm.atlas", atlas.image, VK_IMAGE_ASPECT_DEPTH_BIT,
                                                   VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL,
                                                   vulkan::RGAccess::FragmentDepthSampled);
        graph.AddPass("vsm.toWrite", {{id, vulkan::RGAccess::DepthAttachmentWrite}}, {});
        graph.Execute(commands);
    }
    BeginDepthOnlyRendering(commands, atlas.view, {kVSMAtlasSize, kVSMAtlasSize});
    vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->GetPipeline());

    // The casters of the frame (walked once for every shadow pass), each
    // with its world box; the slots' bounds are read once per frame.
    for (std::uint32_t slot = 0; slot < kShadowMeshSlotCount; ++slot) {
        meshBounds(slot, atlas.slotBounds[slot].min, atlas.slotBounds[slot].max);
    }
    // The vector stays in the atlas objects so its storage is reused between frames; entry i
    // belongs to casters[i].
    atlas.casterBoxes.resize(casters.size());
    for (std::size_t i = 0; i < casters.size(); ++i) {
        // The boxes are worked out once here and then tested by all four levels. A caster's slot
        // must be below kShadowMeshSlotCount, as it indexes slotBounds unchecked.
        atlas.casterBoxes[i] = atlas.slotBounds[casters[i].slot].Transform(casters[i].model);
    }

    for (std::uint32_t level = 0; level < kVSMLevelCount; ++level) {
        const VSMRect rect = VSMLevelRect(level);
        const VkViewport viewport{static_cast<float>(rect.x), static_cast<float>(rect.y),
                                  static_cast<float>(rect.width), static_cast<float>(rect.height), 0.0f, 1.0f};
        const VkRect2D scissor{{static_cast<std::int32_t>(rect.x), static_cast<std::int32_t>(rect.y)},
                               {rect.width, rect.height}};
        vkCmdSetViewport(commands, 0, 1, &viewport);
        // A caster can reach past its level's edge; the scissor keeps its depth out of the
        // neighbouring levels.
        vkCmdSetScissor(commands, 0, 1, &scissor);
        VSMLevelDraw draw;
        // Caster draws are handed the command table, while the viewport, scissor and pipeline
        // calls in this method go to Vulkan directly. Counting functions put in the table do not
        // see the latter.
        draw.commands = &casterCommands;
        draw.commandBuffer = commands;
        draw.pipelineLayout = pipeline->GetLayout();
        // Culling and drawing use the same matrix, so a caster is tested against the very volume
        // it would be drawn into.
        draw.frustum = core::Frustum::FromMatrix(matrices[level]);
        draw.levelMatrix = matrices[level];
        for (std::size_t i = 0; i < casters.size(); ++i) {
            DrawVSMCaster(draw, casters[i], atlas.casterBoxes[i]);
        }
        atlas.drawn[level] = draw.drawn;
        atlas.culled[level] = draw.culled;
    }
    vkCmdEndRendering(commands);
    if (logStats) {
        Log(LogLevel::Info, kLogCategory,
            "VSM cull tile0 {}/{} tile1 {}/{} tile2 {}/{} tile3 {}/{} (drawn/culled)", atlas.drawn[0],
            atlas.culled[0], atlas.drawn[1], atlas.culled[1], atlas.drawn[2], atlas.culled[2], atlas.drawn[3],
            atlas.culled[3]);
    }

    // Rendering leaves the atlas in the attachment layout, so that is the starting state given
    // here. Without this transition the descriptor at binding 4 would name a layout the atlas is
    // not in.
    vulkan::RenderGraph graph;
    const std::uint32_t id =
        graph.ImportImage("vsm.atlas", atlas.image, VK_IMAGE_ASPECT_DEPTH_BIT,
                          VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, vulkan::RGAccess::DepthAttachmentWrite);
    graph.AddPass("vsm.toSampled", {{id, vulkan::RGAccess::FragmentDepthSampled}}, {});
    graph.Execute(commands);
}

}  // namespace kavo::rhi
