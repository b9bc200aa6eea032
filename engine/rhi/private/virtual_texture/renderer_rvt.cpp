// Runtime virtual texturing: the page cache, the 4096^2 atlas its pages are
// rendered into, the page table the terrain looks pages up in (each entry
// names the finest resident page over it, of whatever level), and the
// feedback target whose read-back, two frames later, turns the pages the
// terrain wants into requests.
// Page renders and page-table uploads are one-off submissions that wait for
// the graphics queue, which the test-pattern producer can afford.

#include <algorithm>
#include <cstring>

#include "engine/core/log.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/virtual_texture/rvt_feedback_decode.h"
#include "engine/rhi/private/virtual_texture/rvt_gpu_helpers.h"
#include "engine/rhi/private/virtual_texture/rvt_page_table.h"
#include "engine/rhi/private/vulkan/one_time_submit.h"
#include "engine/rhi/private/vulkan/vulkan_check.h"
#include "engine/rhi/private/vulkan/vulkan_debug_name.h"
#include "engine/rhi/private/vulkan/vulkan_device.h"
#include "engine/rhi/private/vulkan/vulkan_memory.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;
using vulkan::CheckVk;
using vulkan::kLogCategory;

/// Page renderer push constants (32 bytes, compute stage).
struct RVTPagePush {
    std::uint32_t pageX = 0;
    std::uint32_t pageY = 0;
    std::uint32_t atlasSlotX = 0;
    std::uint32_t atlasSlotY = 0;
    std::uint32_t pageSize = 0;
    std::uint32_t mipLevel = 0;
    std::uint32_t _pad0 = 0;
    std::uint32_t _pad1 = 0;
};
static_assert(sizeof(RVTPagePush) == 32);

constexpr VkFormat kRVTFormat = VK_FORMAT_R8G8B8A8_UNORM;

/// A page of the terrain's virtual texture (texture 0).
VTPageId RVTPage(std::uint32_t x, std::uint32_t y, std::uint32_t mip) {
    VTPageId page;
    page.mip = static_cast<std::uint8_t>(mip);
    page.x = static_cast<std::uint16_t>(x);
    page.y = static_cast<std::uint16_t>(y);
    return page;
}

/// The page cache's eviction callback: the entries that still map the slot
/// show the next coarser resident page instead, so the terrain never draws
/// the slot's next page where this one was.
void UnmapEvictedRVTPage(Renderer& renderer, const VTPageId& page, std::uint32_t slot) {
    const RVTContext& context = renderer.rvtContext;
    if (renderer.rvtContextReady &&
        UnmapRVTPage(renderer.rvtPageEntries, context.pageTableSize, page, slot, context.atlasSize / context.pageSize,
                     renderer.vk->rvt.virtualTextures)) {
        renderer.settings.rvtPageTableDirty = true;
    }
}

/// Which step of MakeImage failed.
enum class ImageStep { Done, Image, Memory, View };

/// A 2D RGBA8 image in its own device-local allocation with one view; on
/// failure what was made is released again and the failing step returned.
ImageStep MakeImage(vulkan::VulkanDevice& device, std::uint32_t width, std::uint32_t height, VkImageUsageFlags usage,
                    const char* name, VkImage& image, VkDeviceMemory& memory, VkImageView& view) {
    const VkDevice vkDevice = device.GetDevice();
    VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = kRVTFormat;
    info.extent = {width, height, 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (CheckVk(vkCreateImage(vkDevice, &info, nullptr, &image)) != VK_SUCCESS) {
        image = VK_NULL_HANDLE;
        return ImageStep::Image;
    }
    vulkan::SetImageDebugName(vkDevice, image, name);
    VkMemoryRequirements requirements{};
    vkGetImageMemoryRequirements(vkDevice, image, &requirements);
    const std::uint32_t type = vulkan::FindMemoryType(device.GetPhysicalDevice(), requirements.memoryTypeBits,
                                                      VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    allocate.allocationSize = requirements.size;
    allocate.memoryTypeIndex = type;
    if (type == vulkan::kNoMemoryType || CheckVk(vkAllocateMemory(vkDevice, &allocate, nullptr, &memory)) != VK_SUCCESS ||
        CheckVk(vkBindImageMemory(vkDevice, image, memory, 0)) != VK_SUCCESS) {
        if (memory != VK_NULL_HANDLE) {
            vkFreeMemory(vkDevice, memory, nullptr);
            memory = VK_NULL_HANDLE;
        }
        vkDestroyImage(vkDevice, image, nullptr);
        image = VK_NULL_HANDLE;
        return ImageStep::Memory;
    }
    VkImageViewCreateInfo viewInfo{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    viewInfo.image = image;
    viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
    viewInfo.format = kRVTFormat;
    viewInfo.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    if (CheckVk(vkCreateImageView(vkDevice, &viewInfo, nullptr, &view)) != VK_SUCCESS) {
        view = VK_NULL_HANDLE;
        vkDestroyImage(vkDevice, image, nullptr);
        vkFreeMemory(vkDevice, memory, nullptr);
        image = VK_NULL_HANDLE;
        memory = VK_NULL_HANDLE;
        return ImageStep::View;
    }
    return ImageStep::Done;
}

void DestroyImage(VkDevice device, VkImage& image, VkDeviceMemory& memory, VkImageView& view) {
    if (view != VK_NULL_HANDLE) {
        vkDestroyImageView(device, view, nullptr);
        view = VK_NULL_HANDLE;
    }
    if (image != VK_NULL_HANDLE) {
        vkDestroyImage(device, image, nullptr);
        image = VK_NULL_HANDLE;
    }
    if (memory != VK_NULL_HANDLE) {
        vkFreeMemory(device, memory, nullptr);
        memory = VK_NULL_HANDLE;
    }
}

VkDescriptorSetLayout MakeSetLayout(VkDevice device, const VkDescriptorSetLayoutBinding* bindings, std::uint32_t count) {
    VkDescriptorSetLayoutCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    info.bindingCount = count;
    info.pBindings = bindings;
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    if (CheckVk(vkCreateDescriptorSetLayout(device, &info, nullptr, &layout)) != VK_SUCCESS) {
        return VK_NULL_HANDLE;
    }
    return layout;
}

void DestroySetLayout(VkDevice device, VkDescriptorSetLayout& layout) {
    if (layout != VK_NULL_HANDLE) {
        vkDestroyDescriptorSetLayout(device, layout, nullptr);
        layout = VK_NULL_HANDLE;
    }
}

}  // namespace

void Renderer::InitializeRVT() {
    rvtContext = RVTContext{256, 4096, 128};
    rvtPageEntries.assign(static_cast<std::size_t>(rvtContext.pageTableSize) * rvtContext.pageTableSize, 0u);
    rvtContextReady = true;
    const std::uint32_t slotsPerRow = rvtContext.atlasSize / rvtContext.pageSize;
    Log(LogLevel::Info, kLogCategory, "RVTContext initialized: pageTable {}x{}, atlas {}x{} ({} slots of {}px)",
        rvtContext.pageTableSize, rvtContext.pageTableSize, rvtContext.atlasSize, rvtContext.atlasSize,
        slotsPerRow * slotsPerRow, rvtContext.pageSize);

    RVTObjects& rvt = vk->rvt;
    rvt.virtualTextures.Initialize({rvtContext.pageSize, slotsPerRow * slotsPerRow, 0x10000000ull});
    rvt.gpuReady = CreateRVTGPU();
    if (rvt.gpuReady) {
        (void)CreateRVTSamplerSide();
        (void)CreateRVTFeedback();
    }
    rvt.virtualTextures.onPageResident = [this](const VTPageId& page, std::uint32_t slot) {
        OnRVTPageResident(page.x, page.y, page.mip, slot);
    };
    rvt.virtualTextures.onPageEvicted = [this](const VTPageId& page, std::uint32_t slot) {
        UnmapEvictedRVTPage(*this, page, slot);
    };
    RegisterRendererCommands(MakeRVTCommands());
}

bool Renderer::CreateRVTGPU() {
    if (!device) {
        return false;
    }
    const VkDevice vkDevice = device->GetDevice();
    RVTObjects& rvt = vk->rvt;
    const std::uint32_t side = rvtContext.atlasSize;
    const ImageStep step =
        MakeImage(*device, side, side,
                  VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT,
                  "RVTAtlas", rvt.rvtAtlasImage, rvt.rvtAtlasMemory, rvt.rvtAtlasView);
    if (step == ImageStep::Image) {
        Log(LogLevel::Error, kLogCategory, "CreateRVTGPU: vkCreateImage failed");
        return false;
    }
    if (step == ImageStep::Memory) {
        Log(LogLevel::Error, kLogCategory, "CreateRVTGPU: vkAllocateMemory failed ({} MB)",
            (static_cast<std::uint64_t>(side) * side) >> 18);
        return false;
    }
    if (step == ImageStep::View) {
        Log(LogLevel::Error, kLogCategory, "CreateRVTGPU: vkCreateImageView failed");
        return false;
    }
    const VkDescriptorSetLayoutBinding storage{0, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1, VK_SHADER_STAGE_COMPUTE_BIT,
                                               nullptr};
    rvt.rvtComputeSetLayout = MakeSetLayout(vkDevice, &storage, 1);
    if (rvt.rvtComputeSetLayout == VK_NULL_HANDLE) {
        Log(LogLevel::Error, kLogCategory, "CreateRVTGPU: descriptor set layout failed");
        return false;
    }
    rvt.rvtComputeShader =
        vulkan::MakeShaderModule(*device, ShaderStage::Compute, FindShaderCode("rvt_page_render.comp"));
    if (!rvt.rvtComputeShader) {
        Log(LogLevel::Error, kLogCategory, "CreateRVTGPU: shader load failed");
        return false;
    }
    rvt.rvtComputePipeline = std::make_unique<vulkan::VulkanComputePipeline>();
    if (!rvt.rvtComputePipeline->Initialize(device.get(), rvt.rvtComputeShader.get(), {rvt.rvtComputeSetLayout})) {
        rvt.rvtComputePipeline.reset();
        Log(LogLevel::Error, kLogCategory, "CreateRVTGPU: compute pipeline init failed");
        return false;
    }
    VkDescriptorPool pool = VK_NULL_HANDLE;
    if (!AllocateEffectSet(rvt.rvtComputeSetLayout, rvt.rvtComputeSet, pool)) {
        Log(LogLevel::Error, kLogCategory, "CreateRVTGPU: descriptor set alloc failed");
        return false;
    }
    VkDescriptorImageInfo image{VK_NULL_HANDLE, rvt.rvtAtlasView, VK_IMAGE_LAYOUT_GENERAL};
    VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    write.dstSet = rvt.rvtComputeSet;
    write.dstBinding = 0;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    write.pImageInfo = &image;
    vkUpdateDescriptorSets(vkDevice, 1, &write, 0, nullptr);

    vulkan::OneTimeSubmit once(*device);
    if (once.IsRecording()) {
        RecordColorImageBarrier(once.Get(), rvt.rvtAtlasImage, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL, 0,
                                VK_ACCESS_SHADER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                                VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
        once.SubmitAndWait();
    }
    const std::uint32_t slotsPerRow = side / rvtContext.pageSize;
    Log(LogLevel::Info, kLogCategory, "RVT GPU atlas ready ({}^2 RGBA8 = {} MB, {} slots).", side,
        (static_cast<std::uint64_t>(side) * side * 4) >> 20, slotsPerRow * slotsPerRow);
    return true;
}

bool Renderer::CreateRVTSamplerSide() {
    RVTObjects& rvt = vk->rvt;
    if (!device || rvt.rvtAtlasImage == VK_NULL_HANDLE) {
        return false;
    }
    const VkDevice vkDevice = device->GetDevice();
    VkImageViewCreateInfo viewInfo{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    viewInfo.image = rvt.rvtAtlasImage;
    viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
    viewInfo.format = kRVTFormat;
    viewInfo.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    if (CheckVk(vkCreateImageView(vkDevice, &viewInfo, nullptr, &rvt.rvtAtlasSampledView)) != VK_SUCCESS) {
        rvt.rvtAtlasSampledView = VK_NULL_HANDLE;
        Log(LogLevel::Error, kLogCategory, "CreateRVTSamplerSide: atlas sampled view failed");
        return false;
    }
    VkSamplerCreateInfo sampler{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    sampler.magFilter = VK_FILTER_LINEAR;
    sampler.minFilter = VK_FILTER_LINEAR;
    sampler.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    sampler.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    sampler.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    sampler.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    sampler.minLod = 0.0f;
    sampler.maxLod = 0.0f;
    if (CheckVk(vkCreateSampler(vkDevice, &sampler, nullptr, &rvt.rvtSampler)) != VK_SUCCESS) {
        rvt.rvtSampler = VK_NULL_HANDLE;
        Log(LogLevel::Error, kLogCategory, "CreateRVTSamplerSide: sampler create failed");
        return false;
    }
    const std::uint32_t tableSide = rvtContext.pageTableSize;
    if (MakeImage(*device, tableSide, tableSide, VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                  "RVTPageTable", rvt.rvtPageTableImage, rvt.rvtPageTableMemory,
                  rvt.rvtPageTableView) != ImageStep::Done) {
        return false;
    }
    const VkDeviceSize tableBytes = static_cast<VkDeviceSize>(tableSide) * tableSide * 4;
    rvt.rvtPageTableStaging = CreateMappedHostBuffer(*device, tableBytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
    if (rvt.rvtPageTableStaging.mapped == nullptr) {
        return false;
    }
    const VkDescriptorSetLayoutBinding bindings[2] = {
        {0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
        {1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
    };
    rvt.rvtSamplerSetLayout = MakeSetLayout(vkDevice, bindings, 2);
    if (rvt.rvtSamplerSetLayout == VK_NULL_HANDLE) {
        return false;
    }
    VkDescriptorPool pool = VK_NULL_HANDLE;
    if (!AllocateEffectSet(rvt.rvtSamplerSetLayout, rvt.rvtSamplerSet, pool)) {
        return false;
    }
    const VkDescriptorImageInfo images[2] = {
        {rvt.rvtSampler, rvt.rvtAtlasSampledView, VK_IMAGE_LAYOUT_GENERAL},
        {rvt.rvtSampler, rvt.rvtPageTableView, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
    };
    VkWriteDescriptorSet writes[2]{};
    for (std::uint32_t b = 0; b < 2; ++b) {
        writes[b].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        writes[b].dstSet = rvt.rvtSamplerSet;
        writes[b].dstBinding = b;
        writes[b].descriptorCount = 1;
        writes[b].descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        writes[b].pImageInfo = &images[b];
    }
    vkUpdateDescriptorSets(vkDevice, 2, writes, 0, nullptr);

    vulkan::OneTimeSubmit once(*device);
    if (once.IsRecording()) {
        RecordColorImageBarrier(once.Get(), rvt.rvtPageTableImage, VK_IMAGE_LAYOUT_UNDEFINED,
                                VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 0, VK_ACCESS_SHADER_READ_BIT,
                                VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
        once.SubmitAndWait();
    }
    Log(LogLevel::Info, kLogCategory, "RVT sampler side ready (atlas sampler + page-table {}^2 RGBA8 = {} KB).",
        tableSide, tableBytes >> 10);
    return true;
}

bool Renderer::CreateRVTFeedback() {
    if (!device) {
        return false;
    }
    RVTObjects& rvt = vk->rvt;
    const std::uint32_t width = std::max(renderWidth, 1u);
    const std::uint32_t height = std::max(renderHeight, 1u);
    rvt.rvtFeedbackWidth = width;
    rvt.rvtFeedbackHeight = height;
    const ImageStep step =
        MakeImage(*device, width, height, VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                  "RVTFeedback", rvt.rvtFeedbackImage, rvt.rvtFeedbackMemory, rvt.rvtFeedbackView);
    if (step == ImageStep::Image) {
        Log(LogLevel::Error, kLogCategory, "CreateRVTFeedback: vkCreateImage failed");
    }
    if (step != ImageStep::Done) {
        return false;
    }
    const VkDeviceSize bytes = static_cast<VkDeviceSize>(width) * height * 4;
    for (std::uint32_t entry = 0; entry < rvt.feedbackRing.size(); ++entry) {
        RVTFeedbackRingEntry& ring = rvt.feedbackRing[entry];
        ring.staging = CreateMappedHostBuffer(*device, bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
        ring.pending = false;
        ring.wordCount = 0;
        if (ring.staging.buffer == VK_NULL_HANDLE) {
            Log(LogLevel::Error, kLogCategory, "CreateRVTFeedback: vkCreateBuffer slot {} failed", entry);
            return false;
        }
    }
    Log(LogLevel::Info, kLogCategory, "RVT feedback ready ({}x{} RGBA8 = {} KB image + {}-deep staging ring).", width,
        height, (static_cast<std::uint64_t>(width) * height) >> 8, rvt.feedbackRing.size());
    return true;
}

void Renderer::DestroyRVTFeedback() {
    if (!device) {
        return;
    }
    const VkDevice vkDevice = device->GetDevice();
    RVTObjects& rvt = vk->rvt;
    for (RVTFeedbackRingEntry& entry : rvt.feedbackRing) {
        DestroyMappedHostBuffer(vkDevice, entry.staging);
        entry.pending = false;
        entry.wordCount = 0;
    }
    DestroyImage(vkDevice, rvt.rvtFeedbackImage, rvt.rvtFeedbackMemory, rvt.rvtFeedbackView);
    rvt.rvtFeedbackReady = false;
    rvt.rvtFeedbackWidth = 0;
    rvt.rvtFeedbackHeight = 0;
}

void Renderer::DestroyRVT() {
    RVTObjects& rvt = vk->rvt;
    if (device) {
        DestroyRVTFeedback();
        const VkDevice vkDevice = device->GetDevice();
        // The sets go back with their pools.
        DestroySetLayout(vkDevice, rvt.rvtSamplerSetLayout);
        rvt.rvtSamplerSet = VK_NULL_HANDLE;
        DestroyMappedHostBuffer(vkDevice, rvt.rvtPageTableStaging);
        DestroyImage(vkDevice, rvt.rvtPageTableImage, rvt.rvtPageTableMemory, rvt.rvtPageTableView);
        if (rvt.rvtSampler != VK_NULL_HANDLE) {
            vkDestroySampler(vkDevice, rvt.rvtSampler, nullptr);
            rvt.rvtSampler = VK_NULL_HANDLE;
        }
        if (rvt.rvtAtlasSampledView != VK_NULL_HANDLE) {
            vkDestroyImageView(vkDevice, rvt.rvtAtlasSampledView, nullptr);
            rvt.rvtAtlasSampledView = VK_NULL_HANDLE;
        }
        rvt.rvtComputePipeline.reset();
        DestroySetLayout(vkDevice, rvt.rvtComputeSetLayout);
        rvt.rvtComputeSet = VK_NULL_HANDLE;
        rvt.rvtComputeShader.reset();
        DestroyImage(vkDevice, rvt.rvtAtlasImage, rvt.rvtAtlasMemory, rvt.rvtAtlasView);
    }
    rvt.gpuReady = false;
    rvt.virtualTextures.Shutdown();
    rvtPageEntries.clear();
    rvtContextReady = false;
}

void Renderer::OnRVTPageResident(std::uint32_t x, std::uint32_t y, std::uint32_t mip, std::uint32_t slot) {
    const std::uint32_t slotsPerRow = rvtContext.atlasSize / rvtContext.pageSize;
    if (rvtContextReady) {
        (void)MapRVTPage(rvtPageEntries, rvtContext.pageTableSize, RVTPage(x, y, mip), slot, slotsPerRow);
    }
    RVTObjects& rvt = vk->rvt;
    if (rvt.gpuReady && rvt.rvtComputePipeline && rvt.rvtComputeSet != VK_NULL_HANDLE) {
        vulkan::OneTimeSubmit once(*device);
        if (once.IsRecording()) {
            const VkCommandBuffer cmd = once.Get();
            // A frame still in flight may be sampling the slot (an eviction
            // refills it), and the terrain of later frames samples it: the
            // write waits for earlier reads and is seen by later ones.
            RecordColorImageBarrier(cmd, rvt.rvtAtlasImage, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_GENERAL,
                                    VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_SHADER_WRITE_BIT,
                                    VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT,
                                    VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT);
            vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, rvt.rvtComputePipeline->GetPipeline());
            vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, rvt.rvtComputePipeline->GetLayout(), 0, 1,
                                    &rvt.rvtComputeSet, 0, nullptr);
            RVTPagePush push;
            push.pageX = x;
            push.pageY = y;
            push.atlasSlotX = slot % slotsPerRow;
            push.atlasSlotY = slot / slotsPerRow;
            push.pageSize = rvtContext.pageSize;
            push.mipLevel = mip;
            vkCmdPushConstants(cmd, rvt.rvtComputePipeline->GetLayout(), VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(push),
                               &push);
            const std::uint32_t groups = (rvtContext.pageSize + 15) / 16;
            vkCmdDispatch(cmd, groups, groups, 1);
            RecordColorImageBarrier(cmd, rvt.rvtAtlasImage, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_GENERAL,
                                    VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_TRANSFER_READ_BIT,
                                    VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                                    VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT);
            once.SubmitAndWait();
        }
    }
    settings.rvtPageTableDirty = true;
}

void Renderer::OnRVTPageEvicted(std::uint32_t x, std::uint32_t y, std::uint32_t slot) {
    UnmapEvictedRVTPage(*this, RVTPage(x, y, 0), slot);
}

void Renderer::ProcessRVTFeedback(const std::uint32_t* words, int count, std::uint64_t stamp) {
    if (words == nullptr || count <= 0) {
        return;
    }
    const std::vector<VTPageId> pages = DecodeRVTFeedback(words, static_cast<std::uint32_t>(count));
    if (pages.empty()) {
        return;
    }
    VirtualTextureSystem& cache = vk->rvt.virtualTextures;
    cache.stamp = stamp;
    cache.requestQueue.clear();
    for (const VTPageId& page : pages) {
        cache.RequestPage(page);
    }
    cache.ProcessRequests();
}

void Renderer::ProcessPendingRVTFeedback(std::uint32_t slot) {
    RVTObjects& rvt = vk->rvt;
    if (slot < rvt.feedbackRing.size()) {
        RVTFeedbackRingEntry& entry = rvt.feedbackRing[slot];
        if (entry.pending && entry.staging.mapped != nullptr) {
            // The ring entry holds at most width x height words; a count is
            // never trusted past it.
            const std::uint64_t capacity = entry.staging.size / 4;
            const auto count = static_cast<int>(std::min<std::uint64_t>(entry.wordCount, capacity));
            // Each pass takes the next stamp, so the least recently used page
            // is the one out of view longest (the resident count, once the
            // stamp, stops growing when the cache is full).
            ProcessRVTFeedback(static_cast<const std::uint32_t*>(entry.staging.mapped), count,
                               rvt.virtualTextures.stamp + 1);
            entry.pending = false;
        }
    }
    const std::uint32_t cadence = settings.rvtVisualizeCadence;
    if (cadence == 0) {
        return;
    }
    if (++rvtVisualizeFrames >= cadence) {
        rvtVisualizeFrames = 0;
        const auto pendingFeedback = std::count_if(rvt.feedbackRing.begin(), rvt.feedbackRing.end(),
                                                   [](const RVTFeedbackRingEntry& e) { return e.pending; });
        const VirtualTextureSystem& cache = rvt.virtualTextures;
        Log(LogLevel::Info, kLogCategory, "RVT visualize: resident={} pending={} free={} pendingFb={}",
            cache.residentCount, cache.requestQueue.size(), cache.freeSlots.size(), pendingFeedback);
    }
}

void Renderer::UploadRVTPageTable() {
    RVTObjects& rvt = vk->rvt;
    if (!device || rvt.rvtPageTableImage == VK_NULL_HANDLE || rvt.rvtPageTableStaging.mapped == nullptr ||
        !settings.rvtPageTableDirty) {
        return;
    }
    const std::uint32_t side = rvtContext.pageTableSize;
    const std::size_t entries = static_cast<std::size_t>(side) * side;
    // An emptied table (after shutdown of the cache) uploads as all unmapped.
    if (rvtPageEntries.size() >= entries) {
        std::memcpy(rvt.rvtPageTableStaging.mapped, rvtPageEntries.data(), entries * 4);
    } else {
        std::memset(rvt.rvtPageTableStaging.mapped, 0, entries * 4);
    }
    vulkan::OneTimeSubmit once(*device);
    if (!once.IsRecording()) {
        return;
    }
    const VkCommandBuffer cmd = once.Get();
    RecordColorImageBarrier(cmd, rvt.rvtPageTableImage, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                            VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                            VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {side, side, 1};
    vkCmdCopyBufferToImage(cmd, rvt.rvtPageTableStaging.buffer, rvt.rvtPageTableImage,
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    RecordColorImageBarrier(cmd, rvt.rvtPageTableImage, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                            VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                            VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                            VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
    once.SubmitAndWait();
    settings.rvtPageTableDirty = false;
}

}  // namespace kavo::rhi
