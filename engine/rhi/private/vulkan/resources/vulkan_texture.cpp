/*
 * Creates a sampled texture's Vulkan objects, fills its mip levels through a temporary staging
 * buffer and destroys the objects at the end. SetDescription comes first, then CreateResources,
 * then one of the two uploads, which rely on the stored size and level count and on the existing
 * image. Each upload writes the staging memory, records layout changes and copies into a one-shot
 * command buffer, submits it and waits for the graphics queue. Failures return early and leave
 * whatever was made in member handles, which the destructors test one by one.
 */
#include "engine/rhi/private/vulkan/resources/vulkan_texture.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/core/log.h"
#include "engine/rhi/formats/block_format.h"
#include "engine/rhi/private/vulkan/commands/image_barrier.h"
#include "engine/rhi/private/vulkan/commands/one_time_submit.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/resources/vulkan_format.h"
#include "engine/rhi/private/vulkan/resources/vulkan_memory.h"

namespace kavo::rhi::vulkan {
namespace {

using core::Log;
using core::LogLevel;

// A host-visible staging buffer with its contents written, and the one-shot
// command buffer that copies it into the image. Everything is released by the
// destructor, after the queue has gone idle.
class StagedUpload {
public:
    // Makes no Vulkan object yet; the handles start null, so destroying an unused instance does
    // nothing.
    explicit StagedUpload(VulkanDevice& device) : m_device(device) {}
    ~StagedUpload() {
        const VkDevice vk = m_device.GetDevice();
        // The command buffer goes back before its pool is destroyed, and the buffer goes before
        // the memory bound to it. Each handle is tested because creation may have stopped at any
        // step.
        if (m_commands != VK_NULL_HANDLE) {
            vkFreeCommandBuffers(vk, m_pool, 1, &m_commands);
        }
        if (m_pool != VK_NULL_HANDLE) {
            vkDestroyCommandPool(vk, m_pool, nullptr);
        }
        if (m_buffer != VK_NULL_HANDLE) {
            vkDestroyBuffer(vk, m_buffer, nullptr);
        }
        if (m_memory != VK_NULL_HANDLE) {
            vkFreeMemory(vk, m_memory, nullptr);
        }
    }
    // A copy would hold the same handles and destroy them a second time.
    StagedUpload(const StagedUpload&) = delete;
    StagedUpload& operator=(const StagedUpload&) = delete;

    // Creates the buffer of `size` bytes and maps it; null on failure.
    [[nodiscard]] std::uint8_t* CreateStaging(VkDeviceSize size) {
        // Each step stores its handle in a member, so a later failure can simply return null and
        // leave the cleanup to the destructor.
        const VkDevice vk = m_device.GetDevice();
        VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
        info.size = size;
        info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
        info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        if (CheckVk(vkCreateBuffer(vk, &info, nullptr, &m_buffer)) != VK_SUCCESS) {
            // The handle is not meaningful after a failed create; null keeps the destructor from
            // destroying it.
            m_buffer = VK_NULL_HANDLE;
            return nullptr;
        }
        VkMemoryRequirements requirements{};
        vkGetBufferMemoryRequirements(vk, m_buffer, &requirements);
        // Host-coherent memory is asked for so that the texels written through the mapping need no
        // explicit flush before the submit.
        const MemoryTypeChoice choice = m_device.ChooseMemoryType(requirements.memoryTypeBits, kHostMemory);
        if (choice.index == kNoMemoryType) {
            Log(LogLevel::Error, kLogCategory, "No host-visible memory for a {}-byte texture staging buffer", size);
            return nullptr;
        }
        VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
        // The required size can be larger than the size asked for, because of alignment and
        // padding, so it is the one to allocate.
        allocate.allocationSize = requirements.size;
        allocate.memoryTypeIndex = choice.index;
        if (CheckVk(vkAllocateMemory(vk, &allocate, nullptr, &m_memory)) != VK_SUCCESS) {
            m_memory = VK_NULL_HANDLE;
            return nullptr;
        }
        if (CheckVk(vkBindBufferMemory(vk, m_buffer, m_memory, 0)) != VK_SUCCESS) {
            return nullptr;
        }
        void* mapped = nullptr;
        if (CheckVk(vkMapMemory(vk, m_memory, 0, VK_WHOLE_SIZE, 0, &mapped)) != VK_SUCCESS) {
            return nullptr;
        }
        return static_cast<std::uint8_t*>(mapped);
    }

    // Valid only after CreateStaging returned a pointer. The uploads call it once the texels are
    // written and before recording starts.
    void Unmap() { vkUnmapMemory(m_device.GetDevice(), m_memory); }

    // A transient pool on the graphics family and one primary buffer begun
    // for a single submission; null when no buffer could be allocated. A
    // failed begin is only logged: the upload records into the buffer anyway.
    [[nodiscard]] VkCommandBuffer Begin() {
        // Filled by the helper for its caller's error message; nothing here reads it. The pool and
        // command buffer land in members so that the destructor can release them.
        const char* failedStep = nullptr;
        (void)BeginOneShot(m_device.GetDevice(), m_device.GetGraphicsFamily(), m_pool, m_commands, failedStep);
        return m_commands;
    }

    // Ends, submits without fence or semaphores and waits for the queue.
    void SubmitAndWait() {
        CheckVk(vkEndCommandBuffer(m_commands));
        VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &m_commands;
        CheckVk(vkQueueSubmit(m_device.GetGraphicsQueue(), 1, &submit, VK_NULL_HANDLE));
        // The staging buffer and command pool are destroyed soon after this returns, and the GPU
        // must not be using them by then. With no fence, idling the whole queue is what gives that
        // guarantee, at the cost of stalling other work on it.
        CheckVk(vkQueueWaitIdle(m_device.GetGraphicsQueue()));
    }

    [[nodiscard]] VkBuffer Buffer() const { return m_buffer; }

private:
    // Held by reference, so the device must outlive the upload.
    VulkanDevice& m_device;
    VkBuffer m_buffer = VK_NULL_HANDLE;
    VkDeviceMemory m_memory = VK_NULL_HANDLE;
    VkCommandPool m_pool = VK_NULL_HANDLE;
    VkCommandBuffer m_commands = VK_NULL_HANDLE;
};

// A barrier on one mip level of a colour image.
void LevelBarrier(VkCommandBuffer commands, VkImage image, std::uint32_t level, VkImageLayout oldLayout,
                  VkImageLayout newLayout, VkAccessFlags srcAccess, VkAccessFlags dstAccess,
                  VkPipelineStageFlags srcStage, VkPipelineStageFlags dstStage) {
    // One level from `level` on and one array layer from 0 on, so neighbouring levels can be in
    // other layouts at the same time.
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, level, 1, 0, 1};
    RecordImageTransition(commands, image, range, oldLayout, newLayout, srcAccess, dstAccess, srcStage, dstStage);
}

}  // namespace

VulkanTexture::~VulkanTexture() {
    // Without a device no resource could have been created, since CreateResources refuses to run.
    if (m_device == nullptr) {
        return;
    }
    const VkDevice device = m_device->GetDevice();
    // Runs in reverse order of creation: the view refers to the image, and the image is bound to
    // the memory. The caller must make sure that the GPU no longer uses any of them.
    if (m_sampler != VK_NULL_HANDLE) {
        vkDestroySampler(device, m_sampler, nullptr);
    }
    if (m_view != VK_NULL_HANDLE) {
        vkDestroyImageView(device, m_view, nullptr);
    }
    if (m_image != VK_NULL_HANDLE) {
        vkDestroyImage(device, m_image, nullptr);
    }
    if (m_memory != VK_NULL_HANDLE) {
        vkFreeMemory(device, m_memory, nullptr);
    }
}

// Only stores the values; an image that already exists keeps its old size, format and levels. The
// uploads read the same fields, so they must still describe the image when those run.
void VulkanTexture::SetDescription(std::uint32_t width, std::uint32_t height, Format format, std::uint32_t mipLevels) {
    m_width = width;
    m_height = height;
    m_format = static_cast<std::int32_t>(format);
    m_mipLevels = mipLevels;
}

// Works in dependency order: format check, image, memory, view, sampler. Each failed create call
// resets its handle to null so that the destructor skips it, while earlier objects stay in their
// members.
bool VulkanTexture::CreateResources() {
    if (m_device == nullptr) {
        return false;
    }
    const VkDevice device = m_device->GetDevice();
    const Format format = GetFormat();
    const VkFormat vkFormat = ToVkFormat(format);

    // A format the device cannot sample (ASTC or ETC2 without the feature,
    // an unknown value) would make an invalid image: refuse it up front.
    VkFormatProperties properties{};
    vkGetPhysicalDeviceFormatProperties(m_device->GetPhysicalDevice(), vkFormat, &properties);
    // Both bits are needed: the uploads copy into the image, and shaders then sample it. Testing
    // against the full mask rejects a format that has only one of them.
    constexpr VkFormatFeatureFlags kNeeded = VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_TRANSFER_DST_BIT;
    if (vkFormat == VK_FORMAT_UNDEFINED || (properties.optimalTilingFeatures & kNeeded) != kNeeded) {
        Log(LogLevel::Error, kLogCategory, "Texture format {} cannot be sampled on this device",
            static_cast<std::uint32_t>(format));
        return false;
    }

    VkImageCreateInfo imageInfo{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    imageInfo.imageType = VK_IMAGE_TYPE_2D;
    imageInfo.format = vkFormat;
    imageInfo.extent = {m_width, m_height, 1};
    imageInfo.mipLevels = m_mipLevels;
    imageInfo.arrayLayers = 1;
    imageInfo.samples = VK_SAMPLE_COUNT_1_BIT;
    imageInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
    // Usage is fixed at creation, so everything the uploads will do to the image has to be
    // declared here.
    imageInfo.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    if (!IsBlockCompressed(format)) {
        // The mip chain is built by blitting from the level above.
        imageInfo.usage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    }
    imageInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    // Matches the first transition of both uploads, which starts from UNDEFINED and so discards
    // any earlier contents.
    imageInfo.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (CheckVk(vkCreateImage(device, &imageInfo, nullptr, &m_image)) != VK_SUCCESS) {
        m_image = VK_NULL_HANDLE;
        return false;
    }

    VkMemoryRequirements requirements{};
    vkGetImageMemoryRequirements(device, m_image, &requirements);
    const MemoryTypeChoice choice =
        m_device->ChooseMemoryType(requirements.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (choice.index == kNoMemoryType) {
        Log(LogLevel::Error, kLogCategory, "No device-local memory type for a {}x{} texture", m_width, m_height);
        return false;
    }
    VkMemoryAllocateInfo allocate{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    allocate.allocationSize = requirements.size;
    allocate.memoryTypeIndex = choice.index;
    if (CheckVk(vkAllocateMemory(device, &allocate, nullptr, &m_memory)) != VK_SUCCESS) {
        m_memory = VK_NULL_HANDLE;
        return false;
    }
    // Has to come before the view, because a view can only be made of an image with memory bound.
    if (CheckVk(vkBindImageMemory(device, m_image, m_memory, 0)) != VK_SUCCESS) {
        return false;
    }

    VkImageViewCreateInfo viewInfo{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    viewInfo.image = m_image;
    viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
    viewInfo.format = vkFormat;
    viewInfo.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, m_mipLevels, 0, 1};
    if (CheckVk(vkCreateImageView(device, &viewInfo, nullptr, &m_view)) != VK_SUCCESS) {
        m_view = VK_NULL_HANDLE;
        return false;
    }

    const DeviceCaps& caps = m_device->GetCaps();
    VkSamplerCreateInfo samplerInfo{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    samplerInfo.magFilter = VK_FILTER_LINEAR;
    samplerInfo.minFilter = VK_FILTER_LINEAR;
    samplerInfo.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
    samplerInfo.addressModeU = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    samplerInfo.addressModeV = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    samplerInfo.addressModeW = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    samplerInfo.mipLodBias = 0.0f;
    // Anisotropy may only be switched on when the device enabled the feature. The level is the
    // device limit capped at 16: a limit of 8 gives 8, a limit of 64 gives 16.
    samplerInfo.anisotropyEnable = caps.samplerAnisotropy ? VK_TRUE : VK_FALSE;
    samplerInfo.maxAnisotropy = caps.samplerAnisotropy ? std::min(caps.maxSamplerAnisotropy, 16.0f) : 1.0f;
    samplerInfo.compareEnable = VK_FALSE;
    samplerInfo.compareOp = VK_COMPARE_OP_ALWAYS;
    samplerInfo.minLod = 0.0f;
    // One past the last level index, so the clamp never cuts the chain short: with 5 levels the
    // last index is 4 and the limit is 5.0.
    samplerInfo.maxLod = static_cast<float>(m_mipLevels);
    samplerInfo.borderColor = VK_BORDER_COLOR_INT_OPAQUE_BLACK;
    samplerInfo.unnormalizedCoordinates = VK_FALSE;
    if (CheckVk(vkCreateSampler(device, &samplerInfo, nullptr, &m_sampler)) != VK_SUCCESS) {
        m_sampler = VK_NULL_HANDLE;
        return false;
    }
    return true;
}

// Only records the barrier; the change happens when the command buffer executes. The caller has to
// name the layout that the levels are really in, or UNDEFINED to drop their contents.
void VulkanTexture::TransitionLayout(VkCommandBuffer commands, VkImageLayout oldLayout, VkImageLayout newLayout) {
    VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    barrier.oldLayout = oldLayout;
    barrier.newLayout = newLayout;
    // The image stays on one queue family, so no ownership transfer is requested.
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = m_image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, m_mipLevels, 0, 1};
    // Used as they are by pairs other than the two below, with both access masks left at 0: such a
    // barrier makes no writes visible and holds back no later shader or transfer work.
    VkPipelineStageFlags srcStage = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
    VkPipelineStageFlags dstStage = VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT;
    // Nothing earlier needs waiting for because the old contents are dropped; only the coming copy
    // must wait for the layout change.
    if (oldLayout == VK_IMAGE_LAYOUT_UNDEFINED && newLayout == VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL) {
        barrier.srcAccessMask = 0;
        barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        dstStage = VK_PIPELINE_STAGE_TRANSFER_BIT;
    } else if (oldLayout == VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL &&
               newLayout == VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) {
        // Makes the copied texels visible to fragment shaders. Sampling from another stage, such
        // as compute, is not covered by this dependency.
        barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
        srcStage = VK_PIPELINE_STAGE_TRANSFER_BIT;
        dstStage = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
    }
    vkCmdPipelineBarrier(commands, srcStage, dstStage, 0, 0, nullptr, 0, nullptr, 1, &barrier);
}

// Checks and sums the sizes, packs the levels into one staging buffer, then records one copy per
// level. The count must not exceed the image's level count, since k is used directly as the mip
// index.
bool VulkanTexture::UploadMips(const TextureMipData* levels, std::uint32_t count) {
    if (m_device == nullptr || levels == nullptr || count == 0) {
        return false;
    }
    std::uint64_t total = 0;
    for (std::uint32_t k = 0; k < count; ++k) {
        // A null pointer is accepted only for a level of size 0.
        if (levels[k].size > 0 && levels[k].data == nullptr) {
            return false;
        }
        // Compares against the room left, because total + size itself could wrap and pass as a
        // small sum.
        if (levels[k].size > std::numeric_limits<std::uint64_t>::max() - total) {
            return false;
        }
        total += levels[k].size;
    }
    if (total == 0) {
        return false;
    }
    StagedUpload upload(*m_device);
    std::uint8_t* mapped = upload.CreateStaging(total);
    if (mapped == nullptr) {
        return false;
    }
    // Running sum of the sizes before level k; sizes 64, 16 and 16 give offsets 0, 64 and 80. The
    // copy loop below repeats the same sum, so both loops must advance alike.
    std::uint64_t offset = 0;
    for (std::uint32_t k = 0; k < count; ++k) {
        // Keeps a null pointer, allowed for an empty level, away from memcpy.
        if (levels[k].size > 0) {
            std::memcpy(mapped + offset, levels[k].data, levels[k].size);
        }
        offset += levels[k].size;
    }
    upload.Unmap();
    const VkCommandBuffer commands = upload.Begin();
    if (commands == VK_NULL_HANDLE) {
        return false;
    }
    // Covers the whole chain at once, so every level is ready to be copied into.
    TransitionLayout(commands, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    offset = 0;
    for (std::uint32_t k = 0; k < count; ++k) {
        VkBufferImageCopy region{};
        region.bufferOffset = offset;
        region.bufferRowLength = 0;  // tightly packed
        region.bufferImageHeight = 0;
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, k, 0, 1};
        region.imageOffset = {0, 0, 0};
        // Vulkan refuses a zero extent, so a level size that was halved down to 0 counts as 1.
        region.imageExtent = {std::max(levels[k].width, 1u), std::max(levels[k].height, 1u), 1};
        vkCmdCopyBufferToImage(commands, upload.Buffer(), m_image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
        offset += levels[k].size;
    }
    TransitionLayout(commands, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    upload.SubmitAndWait();
    return true;
}

// Copies level 0 from the staging buffer, then lets the GPU make each smaller level from the
// previous one. The pixel array must hold width * height * 4 bytes, and the image needs
// transfer-source usage when it has more than one level.
bool VulkanTexture::Upload(VulkanDevice* device, const std::uint8_t* pixels) {
    if (device == nullptr || pixels == nullptr) {
        return false;
    }
    // Widened before multiplying: 32768 x 32768 x 4 is 2^32, which would wrap to 0 in 32 bits.
    const VkDeviceSize size = static_cast<VkDeviceSize>(m_width) * m_height * 4;
    StagedUpload upload(*device);
    std::uint8_t* mapped = upload.CreateStaging(size);
    if (mapped == nullptr) {
        return false;
    }
    std::memcpy(mapped, pixels, size);
    upload.Unmap();
    const VkCommandBuffer commands = upload.Begin();
    if (commands == VK_NULL_HANDLE) {
        return false;
    }
    // Includes the levels still to be blitted, which is why the loop below never has to prepare
    // its destination level.
    TransitionLayout(commands, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    // Zero-initialised, so the copy starts at buffer offset 0 and image origin, with rows tightly
    // packed.
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {m_width, m_height, 1};
    vkCmdCopyBufferToImage(commands, upload.Buffer(), m_image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);

    if (m_mipLevels < 2) {
        TransitionLayout(commands, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    } else {
        // Each level is read from the one above it, which is then done with.
        std::int32_t w = static_cast<std::int32_t>(m_width);
        // w and h hold the size of level i - 1 at the top of each pass; they are signed because
        // blit offsets are.
        std::int32_t h = static_cast<std::int32_t>(m_height);
        for (std::uint32_t i = 1; i < m_mipLevels; ++i) {
            // Waits until level i - 1 is fully written, by the buffer copy for i = 1 and by the
            // previous blit afterwards, before it is read.
            LevelBarrier(commands, m_image, i - 1, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                         VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                         VK_ACCESS_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
            VkImageBlit blit{};
            blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, i - 1, 0, 1};
            blit.srcOffsets[0] = {0, 0, 0};
            blit.srcOffsets[1] = {w, h, 1};
            blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, i, 0, 1};
            blit.dstOffsets[0] = {0, 0, 0};
            // Halves each side but keeps at least 1, as the image's own levels do: 8x2 gives 4x1,
            // 2x1 and 1x1.
            blit.dstOffsets[1] = {std::max(w / 2, 1), std::max(h / 2, 1), 1};
            vkCmdBlitImage(commands, m_image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, m_image,
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_LINEAR);
            // Level i - 1 gets its final layout here, as no later pass touches it.
            LevelBarrier(commands, m_image, i - 1, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                         VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_READ_BIT,
                         VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                         VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
            // Moves on to the size of level i. A side already at 1 stays there while the other
            // goes on shrinking.
            if (w >= 2) {
                w /= 2;
            }
            if (h >= 2) {
                h /= 2;
            }
        }
        // The last level was only ever written, never a blit source, so it is still in
        // TRANSFER_DST and needs its own transition.
        LevelBarrier(commands, m_image, m_mipLevels - 1, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                     VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
                     VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
    }
    upload.SubmitAndWait();
    return true;
}

}  // namespace kavo::rhi::vulkan
