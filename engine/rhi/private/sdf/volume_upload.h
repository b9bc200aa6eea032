#pragma once

#include <cstdint>
#include <span>

#include <vulkan/vulkan.h>

#include "engine/rhi/private/vulkan/resources/host_staging_buffer.h"

namespace kavo::rhi {

namespace vulkan {
class VulkanDevice;
}

/// Everything that samples the distance volumes: the composite's views
/// (fragment) and the probe and surface-cache passes (compute).
inline constexpr VkPipelineStageFlags kVolumeReaders =
    VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;

/// A host-visible, coherent transfer source of `count` volumes of
/// kMeshSdfBytes, one after the other, mapped.
[[nodiscard]] vulkan::HostStagingBuffer MakeVolumeStaging(const vulkan::VulkanDevice& device, std::uint32_t count);

/// Where volume `i` goes in a staging buffer of volumes.
[[nodiscard]] void* StagedVolume(const vulkan::HostStagingBuffer& staging, std::uint32_t i);

/// Copies the volumes staged one after the other into their images (`images`
/// and `staging` in the same order) in one submission, leaving the images
/// shader-readable. The submission has finished when this returns. False when
/// nothing could be submitted (the images' contents are undefined).
bool UploadVolumes(vulkan::VulkanDevice& device, const vulkan::HostStagingBuffer& staging,
                   std::span<const VkImage> images);

}  // namespace kavo::rhi
