/*
 * Keeps the terrain's virtual texture: a cache of pages in one atlas image, a page table that maps
 * virtual pages to atlas slots, and a feedback image whose words say which pages a frame wanted. A
 * frame's feedback is copied to its ring entry, decoded once that frame has finished, and turned
 * into cache requests. The cache calls back for pages that arrive or leave; those callbacks edit
 * the CPU page table, render arriving pages with a compute shader and raise the dirty flag.
 * UploadPageTable then carries the table to the GPU. Initialize comes first, and Destroy releases
 * the Vulkan objects.
 */
#include "engine/rhi/private/virtual_texture/runtime_virtual_texture.h"

#include <algorithm>
#include <cstring>

#include "engine/core/log.h"
#include "engine/rhi/private/frame/descriptor_writes.h"
#include "engine/rhi/private/frame/frame_image.h"
#include "engine/rhi/private/virtual_texture/rvt_feedback_decode.h"
#include "engine/rhi/private/virtual_texture/rvt_page_table.h"
#include "engine/rhi/private/vulkan/commands/one_time_submit.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_debug_name.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/pipelines/descriptor_set_layout.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_shader_module.h"
#include "engine/rhi/private/vulkan/resources/image_create_info.h"
#include "engine/rhi/private/vulkan/resources/vulkan_handle_release.h"
#include "engine/rhi/private/vulkan/resources/vulkan_memory.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;
using vulkan::CheckVk;
using vulkan::kLogCategory;

/// Page renderer push constants (32 bytes, compute stage).
struct RVTPagePush {
    // Field order and size are shared with the compute shader's push constant block, so a change
    // here needs the same change there. The coordinates count pages and slots, not texels.
    std::uint32_t pageX = 0;
    std::uint32_t pageY = 0;
    std::uint32_t atlasSlotX = 0;
    std::uint32_t atlasSlotY = 0;
    std::uint32_t pageSize = 0;
    std::uint32_t mipLevel = 0;
    std::uint32_t pageTableSize = 0;
    std::uint32_t _pad1 = 0;
};
// Eight 32-bit fields of 4 bytes each make 32; a field added or widened on this side alone stops
// the build here.
static_assert(sizeof(RVTPagePush) == 32);

// Shared by the atlas, the page table and the feedback image. A texel is 4 bytes, so one 32-bit
// page entry or feedback word fills exactly one texel, and the copies to and from staging need no
// conversion.
constexpr VkFormat kRVTFormat = VK_FORMAT_R8G8B8A8_UNORM;

/// A page of the terrain's virtual texture (texture 0).
VTPageId RVTPage(std::uint32_t x, std::uint32_t y, std::uint32_t mip) {
    // Only mip, x and y are set; the other fields keep their defaults. The casts cut mip to 8 bits
    // and the coordinates to 16, so callers must pass values within those ranges.
    VTPageId page;
    page.mip = static_cast<std::uint8_t>(mip);
    page.x = static_cast<std::uint16_t>(x);
    page.y = static_cast<std::uint16_t>(y);
    return page;
}

/// A 2D colour view of a whole image of the RVT format; a failure is logged
/// by the Vulkan check, and the caller says which view it was.
VkResult CreateRVTView(VkDevice device, VkImage image, VkImageView& view) {
    VkImageViewCreateInfo viewInfo{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    viewInfo.image = image;
    viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
    viewInfo.format = kRVTFormat;
    // Mip 0 and layer 0 only, which is all these images have.
    viewInfo.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    return CheckVk(vkCreateImageView(device, &viewInfo, nullptr, &view));
}

/// Which step of MakeImage failed.
enum class ImageStep { Done, Image, Memory, View };

/// A 2D RGBA8 image in its own device-local allocation with one view; on
/// failure what was made is released again and the failing step returned.
ImageStep MakeImage(vulkan::VulkanDevice& device, std::uint32_t width, std::uint32_t height, VkImageUsageFlags usage,
                    const char* name, VkImage& image, VkDeviceMemory& memory, VkImageView& view) {
    // The caller's handles should come in null, since the failure path for memory releases
    // whatever the memory handle holds, even if the allocation was never tried.
    const VkDevice vkDevice = device.GetDevice();
    const VkImageCreateInfo info = Image2DCreateInfo(kRVTFormat, {width, height}, usage);
    if (CheckVk(vkCreateImage(vkDevice, &info, nullptr, &image)) != VK_SUCCESS) {
        image = VK_NULL_HANDLE;
        return ImageStep::Image;
    }
    vulkan::SetImageDebugName(vkDevice, image, name);
    VkMemoryRequirements requirements{};
    vkGetImageMemoryRequirements(vkDevice, image, &requirements);
    // The image's own memoryTypeBits limit the choice, so the requirements must be read from the
    // created image before a type is picked.
    const std::uint32_t type = vulkan::FindMemoryType(device.GetPhysicalDevice(), requirements.memoryTypeBits,
                                                      VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    allocate.allocationSize = requirements.size;
    allocate.memoryTypeIndex = type;
    // The tests run left to right: nothing is allocated without a usable memory type, and nothing
    // is bound without an allocation. A failed bind lands here as well, which is why the memory is
    // released along with the image.
    if (type == vulkan::kNoMemoryType || CheckVk(vkAllocateMemory(vkDevice, &allocate, nullptr, &memory)) != VK_SUCCESS ||
        CheckVk(vkBindImageMemory(vkDevice, image, memory, 0)) != VK_SUCCESS) {
        Release(vkDevice, memory, vkFreeMemory);
        vkDestroyImage(vkDevice, image, nullptr);
        image = VK_NULL_HANDLE;
        return ImageStep::Memory;
    }
    // By now the image is bound to its memory, so both are undone, and the handles are set to null
    // so that a later DestroyImage does not free them a second time.
    if (CreateRVTView(vkDevice, image, view) != VK_SUCCESS) {
        view = VK_NULL_HANDLE;
        vkDestroyImage(vkDevice, image, nullptr);
        vkFreeMemory(vkDevice, memory, nullptr);
        image = VK_NULL_HANDLE;
        memory = VK_NULL_HANDLE;
        return ImageStep::View;
    }
    return ImageStep::Done;
}

// Goes from dependent to owner: the view refers to the image and the image is bound to the memory.
// The GPU must have finished with all three.
void DestroyImage(VkDevice device, VkImage& image, VkDeviceMemory& memory, VkImageView& view) {
    Release(device, view, vkDestroyImageView);
    Release(device, image, vkDestroyImage);
    Release(device, memory, vkFreeMemory);
}

}  // namespace

// The dirty flag comes in by reference from outside; the methods here raise it when the table
// changes, and UploadPageTable lowers it.
RuntimeVirtualTexture::RuntimeVirtualTexture(bool& pageTableDirty) : m_pageTableDirty(pageTableDirty) {}

// Does not destroy the raw Vulkan handles, because that needs the device; Destroy must have been
// called before.
RuntimeVirtualTexture::~RuntimeVirtualTexture() = default;

// Sets up the CPU side first and then tries the GPU side. A GPU failure is not returned: the cache
// and the page table still work, while rendering and uploading pages are skipped by their own
// checks.
void RuntimeVirtualTexture::Initialize(const FramePassSetup& setup, VkExtent2D renderSize,
                                       VkDescriptorSetLayout materialSetLayout, MaterialSetSource materialSet) {
    m_materialSet = std::move(materialSet);
    m_context = RVTContext{256, 4096, 128};
    // One entry per virtual page, row after row, with 0 meaning unmapped. A table side of 256
    // gives 65536 entries.
    m_pageEntries.assign(static_cast<std::size_t>(m_context.pageTableSize) * m_context.pageTableSize, 0u);
    m_contextReady = true;
    const std::uint32_t slotsPerRow = m_context.atlasSize / m_context.pageSize;
    Log(LogLevel::Info, kLogCategory, "RVTContext initialized: pageTable {}x{}, atlas {}x{} ({} slots of {}px)",
        m_context.pageTableSize, m_context.pageTableSize, m_context.atlasSize, m_context.atlasSize,
        slotsPerRow * slotsPerRow, m_context.pageSize);

    // The cache gets as many slots as the atlas has room for: a 4096 atlas of 128 px pages holds
    // 32 per row, so 32 x 32 = 1024. A larger count would hand out slots that lie outside the
    // image.
    m_cache.Initialize({m_context.pageSize, slotsPerRow * slotsPerRow, 0x10000000ull});
    // Must follow the context set-up above, since the image sizes are taken from it. The sampler
    // side in turn needs the atlas image made here.
    m_gpuReady = CreateGPU(setup, materialSetLayout);
    if (m_gpuReady) {
        (void)CreateSamplerSide(setup);
        (void)CreateFeedback(setup.device, renderSize);
    }
    vulkan::VulkanDevice& device = setup.device;
    // Both callbacks hold this object's address, and this one also a reference to the device, so
    // the object must not move and the device must outlive the cache's use of them.
    m_cache.onPageResident = [this, &device](const VTPageId& page, std::uint32_t slot) {
        OnPageResident(device, page, slot);
    };
    m_cache.onPageEvicted = [this](const VTPageId& page, std::uint32_t slot) { OnPageEvicted(page, slot); };
}

// Makes the atlas and everything that renders pages into it. A failing step returns at once and
// leaves what was already made in the members, where Destroy releases it.
bool RuntimeVirtualTexture::CreateGPU(const FramePassSetup& setup, VkDescriptorSetLayout materialSetLayout) {
    vulkan::VulkanDevice& device = setup.device;
    const VkDevice vkDevice = device.GetDevice();
    const std::uint32_t side = m_context.atlasSize;
    // Storage use is for the compute shader that writes pages, sampled use for the terrain that
    // reads them.
    const ImageStep step =
        MakeImage(device, side, side,
                  VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT,
                  "RVTAtlas", m_atlasImage, m_atlasMemory, m_atlasView);
    if (step == ImageStep::Image) {
        Log(LogLevel::Error, kLogCategory, "CreateRVTGPU: vkCreateImage failed");
        return false;
    }
    if (step == ImageStep::Memory) {
        // Bytes are side x side x 4, and MB are bytes >> 20, so the factor 4 folds into a shift by
        // 18: 4096 x 4096 >> 18 = 64 MB.
        Log(LogLevel::Error, kLogCategory, "CreateRVTGPU: vkAllocateMemory failed ({} MB)",
            (static_cast<std::uint64_t>(side) * side) >> 18);
        return false;
    }
    if (step == ImageStep::View) {
        Log(LogLevel::Error, kLogCategory, "CreateRVTGPU: vkCreateImageView failed");
        return false;
    }
    // The shader's one binding in set 0: the whole atlas as a storage image. The slot to write is
    // chosen by push constants, so one set serves every page.
    const VkDescriptorSetLayoutBinding storage{0, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, VK_SHADER_STAGE_COMPUTE_BIT,
                                               nullptr};
    m_computeSetLayout = CreateDescriptorSetLayout(vkDevice, {&storage, 1});
    if (m_computeSetLayout == VK_NULL_HANDLE) {
        Log(LogLevel::Error, kLogCategory, "CreateRVTGPU: descriptor set layout failed");
        return false;
    }
    m_computeShader = vulkan::MakeShaderModule(device, ShaderStage::Compute, setup.shaderCode("rvt_page_render.comp"));
    if (!m_computeShader) {
        Log(LogLevel::Error, kLogCategory, "CreateRVTGPU: shader load failed");
        return false;
    }
    auto pipeline = std::make_unique<vulkan::VulkanComputePipeline>();
    // The order of the layouts fixes the set numbers: 0 is the atlas, 1 the terrain material.
    // OnPageResident must bind its sets in the same order.
    if (materialSetLayout == VK_NULL_HANDLE ||
        !pipeline->Initialize(&device, m_computeShader.get(), {m_computeSetLayout, materialSetLayout})) {
        Log(LogLevel::Error, kLogCategory, "CreateRVTGPU: compute pipeline init failed");
        return false;
    }
    m_computePipeline = std::move(pipeline);
    VkDescriptorPool pool = VK_NULL_HANDLE;
    if (!setup.allocateSet(m_computeSetLayout, m_computeSet, pool)) {
        Log(LogLevel::Error, kLogCategory, "CreateRVTGPU: descriptor set alloc failed");
        return false;
    }
    // The set can be written once because the atlas view stays the same until Destroy; only the
    // image contents change afterwards.
    WriteStorageImageBinding(vkDevice, m_computeSet, 0, m_atlasView);

    vulkan::OneTimeSubmit once(device);
    if (once.IsRecording()) {
        // The atlas goes to GENERAL and stays there, since pages are written as storage while
        // other slots are being sampled. UNDEFINED as the old layout discards the contents, which
        // is fine for a new image.
        RecordColorImageBarrier(once.Get(), m_atlasImage, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL, 0,
                                VK_ACCESS_SHADER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                                VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
        once.SubmitAndWait();
    }
    const std::uint32_t slotsPerRow = side / m_context.pageSize;
    Log(LogLevel::Info, kLogCategory, "RVT GPU atlas ready ({}^2 RGBA8 = {} MB, {} slots).", side,
        (static_cast<std::uint64_t>(side) * side * 4) >> 20, slotsPerRow * slotsPerRow);
    return true;
}

// Makes what the terrain's fragment shader needs: a sampled view of the atlas, the page table
// image with its staging buffer, and the set that binds both. On failure the parts already made
// stay in their members until Destroy.
bool RuntimeVirtualTexture::CreateSamplerSide(const FramePassSetup& setup) {
    if (m_atlasImage == VK_NULL_HANDLE) {
        return false;
    }
    vulkan::VulkanDevice& device = setup.device;
    const VkDevice vkDevice = device.GetDevice();
    if (CreateRVTView(vkDevice, m_atlasImage, m_atlasSampledView) != VK_SUCCESS) {
        m_atlasSampledView = VK_NULL_HANDLE;
        Log(LogLevel::Error, kLogCategory, "CreateRVTSamplerSide: atlas sampled view failed");
        return false;
    }
    m_sampler = CreateFrameSampler(vkDevice, true, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE,
                                   VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, 0.0f);
    if (m_sampler == VK_NULL_HANDLE) {
        Log(LogLevel::Error, kLogCategory, "CreateRVTSamplerSide: sampler create failed");
        return false;
    }
    const std::uint32_t tableSide = m_context.pageTableSize;
    // Transfer destination because UploadPageTable fills the image by copy; the GPU never writes
    // it from a shader.
    if (MakeImage(device, tableSide, tableSide, VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                  "RVTPageTable", m_pageTableImage, m_pageTableMemory, m_pageTableView) != ImageStep::Done) {
        return false;
    }
    const VkDeviceSize tableBytes = static_cast<VkDeviceSize>(tableSide) * tableSide * 4;
    // Room for the whole table, as each upload sends all of it: 256 x 256 x 4 bytes = 256 KB. The
    // buffer stays mapped for the life of the sampler side.
    m_pageTableStaging = CreateMappedHostBuffer(device, tableBytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
    if (m_pageTableStaging.mapped == nullptr) {
        return false;
    }
    // Binding 0 is the atlas and binding 1 the page table; the image infos below are matched to
    // them by index.
    const VkDescriptorSetLayoutBinding bindings[2] = {
        {0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
        {1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
    };
    m_samplerSetLayout = CreateDescriptorSetLayout(vkDevice, bindings);
    if (m_samplerSetLayout == VK_NULL_HANDLE) {
        return false;
    }
    VkDescriptorPool pool = VK_NULL_HANDLE;
    if (!setup.allocateSet(m_samplerSetLayout, m_samplerSet, pool)) {
        return false;
    }
    // The stated layouts must be the ones the images are in when drawn: the atlas is kept in
    // GENERAL, and the page table is returned to read-only after each upload.
    const VkDescriptorImageInfo images[2] = {
        {m_sampler, m_atlasSampledView, VK_IMAGE_LAYOUT_GENERAL},
        {m_sampler, m_pageTableView, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
    };
    VkWriteDescriptorSet writes[2]{};
    for (std::uint32_t b = 0; b < 2; ++b) {
        writes[b].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        writes[b].dstSet = m_samplerSet;
        writes[b].dstBinding = b;
        writes[b].descriptorCount = 1;
        writes[b].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        writes[b].pImageInfo = &images[b];
    }
    vkUpdateDescriptorSets(vkDevice, 2, writes, 0, nullptr);

    vulkan::OneTimeSubmit once(device);
    if (once.IsRecording()) {
        // UploadPageTable names the read-only layout as its starting point, and a draw may bind
        // the table before the first upload, so the new image is moved there now.
        RecordColorImageBarrier(once.Get(), m_pageTableImage, VK_IMAGE_LAYOUT_UNDEFINED,
                                VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 0, VK_ACCESS_SHADER_READ_BIT,
                                VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
        once.SubmitAndWait();
    }
    Log(LogLevel::Info, kLogCategory, "RVT sampler side ready (atlas sampler + page-table {}^2 RGBA8 = {} KB).",
        tableSide, tableBytes >> 10);
    return true;
}

// Makes the feedback image and one staging buffer per ring entry. The member handles are
// overwritten, so an existing target must go through DestroyFeedback first.
bool RuntimeVirtualTexture::CreateFeedback(vulkan::VulkanDevice& device, VkExtent2D renderSize) {
    // Vulkan rejects an image with a zero extent, so a render size of 0 x 0, as a minimised window
    // may give, becomes 1 x 1.
    const std::uint32_t width = std::max(renderSize.width, 1u);
    const std::uint32_t height = std::max(renderSize.height, 1u);
    m_feedbackWidth = width;
    m_feedbackHeight = height;
    const ImageStep step =
        MakeImage(device, width, height, VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                  "RVTFeedback", m_feedbackImage, m_feedbackMemory, m_feedbackView);
    if (step == ImageStep::Image) {
        Log(LogLevel::Error, kLogCategory, "CreateRVTFeedback: vkCreateImage failed");
    }
    if (step != ImageStep::Done) {
        return false;
    }
    const VkDeviceSize bytes = static_cast<VkDeviceSize>(width) * height * 4;
    // Each entry can hold a word for every pixel of the target. Clearing pending and the count
    // keeps ProcessPendingFeedback away from a new buffer until a copy has been recorded into it.
    for (std::uint32_t entry = 0; entry < m_feedbackRing.size(); ++entry) {
        RVTFeedbackRingEntry& ring = m_feedbackRing[entry];
        ring.staging = CreateMappedHostBuffer(device, bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
        ring.pending = false;
        ring.wordCount = 0;
        if (ring.staging.buffer == VK_NULL_HANDLE) {
            Log(LogLevel::Error, kLogCategory, "CreateRVTFeedback: vkCreateBuffer slot {} failed", entry);
            return false;
        }
    }
    // The shift by 8 is the 4 bytes per texel and the division by 1024 in one: 1920 x 1080 >> 8 =
    // 8100 KB.
    Log(LogLevel::Info, kLogCategory, "RVT feedback ready ({}x{} RGBA8 = {} KB image + {}-deep staging ring).", width,
        height, (static_cast<std::uint64_t>(width) * height) >> 8, m_feedbackRing.size());
    return true;
}

// The GPU must be done with the image and with every ring buffer, as they are destroyed at once.
// Words not yet read are dropped with them.
void RuntimeVirtualTexture::DestroyFeedback(VkDevice device) {
    for (RVTFeedbackRingEntry& entry : m_feedbackRing) {
        DestroyMappedHostBuffer(device, entry.staging);
        entry.pending = false;
        entry.wordCount = 0;
    }
    DestroyImage(device, m_feedbackImage, m_feedbackMemory, m_feedbackView);
    // The next target starts in an undefined layout, so PrepareFeedbackTarget has to record its
    // first transition again.
    m_feedbackReady = false;
    m_feedbackWidth = 0;
    m_feedbackHeight = 0;
}

// With a null device only the CPU state is reset. Otherwise the GPU must be idle, and users go
// before what they use: the sampler side and its view of the atlas first, the atlas image last.
void RuntimeVirtualTexture::Destroy(VkDevice device) {
    if (device != VK_NULL_HANDLE) {
        DestroyFeedback(device);
        // The sets go back with their pools.
        DestroySetLayout(device, m_samplerSetLayout);
        m_samplerSet = VK_NULL_HANDLE;
        DestroyMappedHostBuffer(device, m_pageTableStaging);
        DestroyImage(device, m_pageTableImage, m_pageTableMemory, m_pageTableView);
        DestroySampler(device, m_sampler);
        Release(device, m_atlasSampledView, vkDestroyImageView);
        m_computePipeline.reset();
        DestroySetLayout(device, m_computeSetLayout);
        m_computeSet = VK_NULL_HANDLE;
        m_computeShader.reset();
        DestroyImage(device, m_atlasImage, m_atlasMemory, m_atlasView);
    }
    m_gpuReady = false;
    m_cache.Shutdown();
    m_pageEntries.clear();
    m_contextReady = false;
}

// Called by the cache when a page has been given a slot. Maps the page on the CPU, renders it into
// the slot and marks the table for upload; the submission is waited for here, so every arriving
// page costs a stall.
void RuntimeVirtualTexture::OnPageResident(vulkan::VulkanDevice& device, const VTPageId& page, std::uint32_t slot) {
    const std::uint32_t x = page.x;
    const std::uint32_t y = page.y;
    const std::uint32_t mip = page.mip;
    const std::uint32_t slotsPerRow = m_context.atlasSize / m_context.pageSize;
    if (m_contextReady) {
        (void)MapRVTPage(m_pageEntries, m_context.pageTableSize, RVTPage(x, y, mip), slot, slotsPerRow);
    }
    // Asked for afresh with each page, so a material set replaced since Initialize is picked up.
    const VkDescriptorSet materialSet = m_materialSet ? m_materialSet() : VK_NULL_HANDLE;
    if (m_gpuReady && m_computePipeline && m_computeSet != VK_NULL_HANDLE && materialSet != VK_NULL_HANDLE) {
        vulkan::OneTimeSubmit once(device);
        if (once.IsRecording()) {
            const VkCommandBuffer cmd = once.Get();
            // A frame still in flight may be sampling the slot (an eviction
            // refills it), and the terrain of later frames samples it: the
            // write waits for earlier reads and is seen by later ones.
            RecordColorImageBarrier(cmd, m_atlasImage, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_GENERAL,
                                    VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_SHADER_WRITE_BIT,
                                    VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT,
                                    VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
            vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, m_computePipeline->GetPipeline());
            const VkDescriptorSet sets[2] = {m_computeSet, materialSet};
            vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, m_computePipeline->GetLayout(), 0, 2, sets,
                                    0, nullptr);
            RVTPagePush push;
            push.pageX = x;
            push.pageY = y;
            // Slots are numbered row by row: with 32 per row, slot 70 is column 70 % 32 = 6 and
            // row 70 / 32 = 2.
            push.atlasSlotX = slot % slotsPerRow;
            push.atlasSlotY = slot / slotsPerRow;
            push.pageSize = m_context.pageSize;
            push.mipLevel = mip;
            push.pageTableSize = m_context.pageTableSize;
            vkCmdPushConstants(cmd, m_computePipeline->GetLayout(), VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(push),
                               &push);
            // Rounds up so that the last texels of a page are covered too. The 16 must match the
            // shader's local group size: 128 px gives 143 / 16 = 8 groups per axis.
            const std::uint32_t groups = (m_context.pageSize + 15) / 16;
            vkCmdDispatch(cmd, groups, groups, 1);
            // Makes the shader's writes visible to later terrain sampling and transfer reads. The
            // layout is GENERAL on both sides, so this only orders the memory accesses.
            RecordColorImageBarrier(cmd, m_atlasImage, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_GENERAL,
                                    VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_TRANSFER_READ_BIT,
                                    VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                                    VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT);
            once.SubmitAndWait();
        }
    }
    m_pageTableDirty = true;
}

// The entries that still map the slot show the next coarser resident page
// instead, so the terrain never draws the slot's next page where this one was.
void RuntimeVirtualTexture::OnPageEvicted(const VTPageId& page, std::uint32_t slot) {
    // Only a true result from UnmapRVTPage raises the flag, so it is never lowered here and a
    // change still waiting for upload is kept.
    if (m_contextReady && UnmapRVTPage(m_pageEntries, m_context.pageTableSize, page, slot,
                                       m_context.atlasSize / m_context.pageSize, m_cache)) {
        m_pageTableDirty = true;
    }
}

// Runs one feedback pass: decode the words, request each page, then let the cache fill its slots,
// which may run the two callbacks above. Words that decode to no page leave the stamp and the
// queue untouched.
void RuntimeVirtualTexture::ProcessFeedback(const std::uint32_t* words, int count, std::uint64_t stamp) {
    if (words == nullptr || count <= 0) {
        return;
    }
    const std::vector<VTPageId> pages = DecodeRVTFeedback(words, static_cast<std::uint32_t>(count));
    if (pages.empty()) {
        return;
    }
    // The stamp is set before the requests so that the pages seen in this pass carry it. The queue
    // is emptied because older requests describe a view that may be gone.
    m_cache.stamp = stamp;
    m_cache.requestQueue.clear();
    for (const VTPageId& page : pages) {
        m_cache.RequestPage(page);
    }
    m_cache.ProcessRequests();
}

// Reads the ring entry of a frame slot, so it must be called only after that slot's fence has been
// waited on; before that the GPU may still be writing the words.
void RuntimeVirtualTexture::ProcessPendingFeedback(std::uint32_t slot, std::uint32_t visualizeCadence) {
    if (slot < m_feedbackRing.size()) {
        RVTFeedbackRingEntry& entry = m_feedbackRing[slot];
        if (entry.pending && entry.staging.mapped != nullptr) {
            // The ring entry holds at most width x height words; a count is
            // never trusted past it.
            const std::uint64_t capacity = entry.staging.size / 4;
            const auto count = static_cast<int>(std::min<std::uint64_t>(entry.wordCount, capacity));
            // Each pass takes the next stamp, so the least recently used page
            // is the one out of view longest (the resident count, once the
            // stamp, stops growing when the cache is full).
            ProcessFeedback(static_cast<const std::uint32_t*>(entry.staging.mapped), count, m_cache.stamp + 1);
            // Each copy is consumed once; a slot whose next frame records no copy must not replay
            // the old words.
            entry.pending = false;
        }
    }
    if (visualizeCadence == 0) {
        return;
    }
    // With a cadence of 60, the 60th call logs and the count starts again. Comparing with >= means
    // that a cadence lowered below the current count logs on the next call.
    if (++m_visualizeFrames >= visualizeCadence) {
        m_visualizeFrames = 0;
        // Counted after this slot's entry was consumed, so it shows the copies still waiting in
        // the other slots.
        const auto pendingFeedback = std::count_if(m_feedbackRing.begin(), m_feedbackRing.end(),
                                                   [](const RVTFeedbackRingEntry& e) { return e.pending; });
        Log(LogLevel::Info, kLogCategory, "RVT visualize: resident={} pending={} free={} pendingFb={}",
            m_cache.residentCount, m_cache.requestQueue.size(), m_cache.freeSlots.size(), pendingFeedback);
    }
}

// Sends the whole table when something has changed since the last upload. Several page changes
// between two calls therefore cost one copy.
void RuntimeVirtualTexture::UploadPageTable(vulkan::VulkanDevice& device) {
    if (m_pageTableImage == VK_NULL_HANDLE || m_pageTableStaging.mapped == nullptr || !m_pageTableDirty) {
        return;
    }
    const std::uint32_t side = m_context.pageTableSize;
    const std::size_t entries = static_cast<std::size_t>(side) * side;
    // An emptied table (after shutdown of the cache) uploads as all unmapped.
    if (m_pageEntries.size() >= entries) {
        std::memcpy(m_pageTableStaging.mapped, m_pageEntries.data(), entries * 4);
    } else {
        std::memset(m_pageTableStaging.mapped, 0, entries * 4);
    }
    vulkan::OneTimeSubmit once(device);
    // Returns with the flag still raised, so the next call tries the upload again.
    if (!once.IsRecording()) {
        return;
    }
    const VkCommandBuffer cmd = once.Get();
    RecordColorImageBarrier(cmd, m_pageTableImage, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                            VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                            VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    // The row length and image height left at zero mean tightly packed rows, which is how the CPU
    // table is laid out.
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {side, side, 1};
    vkCmdCopyBufferToImage(cmd, m_pageTableStaging.buffer, m_pageTableImage, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                           &region);
    RecordColorImageBarrier(cmd, m_pageTableImage, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                            VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                            VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                            VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
    once.SubmitAndWait();
    // Lowered only after the submission, and the wait before it leaves the staging buffer free for
    // the next call to overwrite.
    m_pageTableDirty = false;
}

// Drops every page and its mapping. The table is zeroed after the cache, so entries that an
// eviction callback may have pointed at a coarser page are cleared as well.
void RuntimeVirtualTexture::Invalidate() {
    m_cache.InvalidateAll();
    std::fill(m_pageEntries.begin(), m_pageEntries.end(), 0u);
    m_pageTableDirty = true;
}

// Empties the table and the cache in the opposite order to Invalidate and does not raise the dirty
// flag itself, though an eviction callback may still do so.
void RuntimeVirtualTexture::ClearPages() {
    std::fill(m_pageEntries.begin(), m_pageEntries.end(), 0u);
    m_cache.InvalidateAll();
}

// Besides the pages, this forgets copies already recorded, so words from before the reset cannot
// request pages afterwards.
void RuntimeVirtualTexture::ResetHistory() {
    Invalidate();
    for (RVTFeedbackRingEntry& entry : m_feedbackRing) {
        entry.pending = false;
    }
}

// True when either side has grown past the target: 1280 x 1440 outgrows 1920 x 1080 by height
// alone. A smaller render size keeps the target, and the read-back copies just the part in use.
// Without a target the answer is false.
bool RuntimeVirtualTexture::FeedbackOutgrownBy(VkExtent2D renderSize) const {
    return m_feedbackImage != VK_NULL_HANDLE &&
           (renderSize.width > m_feedbackWidth || renderSize.height > m_feedbackHeight);
}

// Records the first transition of a new target and nothing on later frames, because
// RecordFeedbackReadback returns the image to the attachment layout. The target must exist.
void RuntimeVirtualTexture::PrepareFeedbackTarget(VkCommandBuffer cmd) {
    if (!m_feedbackReady) {
        RecordColorImageBarrier(cmd, m_feedbackImage, VK_IMAGE_LAYOUT_UNDEFINED,
                                VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, 0, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                                VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
        m_feedbackReady = true;
    }
}

// Copies the feedback of this frame into its slot's ring entry. It belongs after the pass that
// writes the target, outside a render pass, and frameSlot must be a valid ring index.
void RuntimeVirtualTexture::RecordFeedbackReadback(const FramePassContext& frame, VkExtent2D renderSize) {
    const VkCommandBuffer cmd = frame.commands;
    RVTFeedbackRingEntry& entry = m_feedbackRing[frame.frameSlot];
    if (entry.staging.buffer == VK_NULL_HANDLE) {
        return;
    }
    // The target may be larger than the render size or, until it is recreated, smaller; the
    // minimum keeps the copy inside both.
    const std::uint32_t width = std::min(m_feedbackWidth, renderSize.width);
    const std::uint32_t height = std::min(m_feedbackHeight, renderSize.height);
    RecordColorImageBarrier(cmd, m_feedbackImage, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                            VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                            VK_ACCESS_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                            VK_PIPELINE_STAGE_TRANSFER_BIT);
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {width, height, 1};
    vkCmdCopyImageToBuffer(cmd, m_feedbackImage, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, entry.staging.buffer, 1,
                           &region);
    // The host reads the words after the frame's fence; the copy must be
    // visible to it then.
    VkBufferMemoryBarrier toHost{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER};
    toHost.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    toHost.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    toHost.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    toHost.buffer = entry.staging.buffer;
    toHost.size = VK_WHOLE_SIZE;
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1, &toHost, 0,
                         nullptr);
    // Undoes the first transition so that the next frame finds the target in the layout its pass
    // expects.
    RecordColorImageBarrier(cmd, m_feedbackImage, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                            VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_ACCESS_TRANSFER_READ_BIT,
                            VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                            VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
    // The copied rows are packed without gaps, so 1280 x 720 gives 921600 words from the start of
    // the buffer. Pending is set when the copy is recorded; the words themselves are valid only
    // after the frame's fence.
    entry.wordCount = width * height;
    entry.pending = true;
}

}  // namespace kavo::rhi
