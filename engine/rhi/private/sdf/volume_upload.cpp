// Uploads of distance volumes staged on the host: the start-up mesh volumes
// and the fitted volumes baked into the atlas share one staging layout.

#include "engine/rhi/private/sdf/volume_upload.h"

#include "engine/rhi/private/frame/frame_image.h"
#include "engine/rhi/private/scene/scene_draw_state.h"
#include "engine/rhi/private/sdf/mesh_sdf_bake.h"
#include "engine/rhi/private/vulkan/commands/one_time_submit.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"

namespace kavo::rhi {

// The size is computed in VkDeviceSize, so a large count does not wrap in 32 bits.
vulkan::HostStagingBuffer MakeVolumeStaging(const vulkan::VulkanDevice& device, std::uint32_t count) {
    return vulkan::HostStagingBuffer(device.GetDevice(), device.GetPhysicalDevice(),
                                     VkDeviceSize{kMeshSdfBytes} * count, VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
}

// The buffer must be mapped and i must be below the count it was made for; neither is checked
// here.
void* StagedVolume(const vulkan::HostStagingBuffer& staging, std::uint32_t i) {
    return static_cast<std::uint8_t*>(staging.mapped) + std::size_t{kMeshSdfBytes} * i;
}

bool UploadVolumes(vulkan::VulkanDevice& device, const vulkan::HostStagingBuffer& staging,
                   std::span<const VkImage> images) {
    if (staging.mapped == nullptr) {
        return false;
    }
    vulkan::OneTimeSubmit oneShot(device);
    if (!oneShot.IsRecording()) {
        return false;
    }
    const VkCommandBuffer cmd = oneShot.Get();
    for (const VkImage image : images) {
        // UNDEFINED as the old layout lets the driver discard what the image held, which costs
        // nothing because the copy overwrites the whole level.
        RecordImageTransition(cmd, image, kColorLevel0Range, VK_IMAGE_LAYOUT_UNDEFINED,
                              VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT,
                              VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    }
    for (std::uint32_t i = 0; i < images.size(); ++i) {
        VkBufferImageCopy region{};
        // This is the same stride as StagedVolume, so volume i lands in images[i] and the staging
        // buffer must hold at least images.size() volumes. The row length and image height left at
        // zero mean tightly packed texels.
        region.bufferOffset = VkDeviceSize{kMeshSdfBytes} * i;
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {kMeshSdfResolution, kMeshSdfResolution, kMeshSdfResolution};
        vkCmdCopyBufferToImage(cmd, staging.buffer, images[i], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    }
    for (const VkImage image : images) {
        // Makes the copied texels visible to the later shader reads in the kVolumeReaders stages.
        RecordImageTransition(cmd, image, kColorLevel0Range, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                              VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                              VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, kVolumeReaders);
    }
    // Waiting here means the GPU no longer reads the staging buffer on return, so the caller may
    // then release or refill it.
    oneShot.SubmitAndWait();
    return true;
}

}  // namespace kavo::rhi
