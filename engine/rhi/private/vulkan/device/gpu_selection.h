#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <vulkan/vulkan.h>

namespace kavo::rhi::vulkan {

/// What the choice of GPU looks at, per enumerated physical device.
struct GpuInfo {
    std::string name;
    VkPhysicalDeviceType type = VK_PHYSICAL_DEVICE_TYPE_OTHER;
    std::uint32_t apiVersion = 0;
    std::vector<VkQueueFlags> queueFamilies;  // flags per family, in family order
};

/// Chooses the GPU to render with, logging every candidate and the choice: the
/// last qualifying discrete GPU, else the last integrated one, else (rendering in
/// software, with a warning) the last CPU device. A GPU qualifies with a graphics
/// family and API 1.3 or later. Empty when none qualifies.
[[nodiscard]] std::optional<std::size_t> SelectGpu(const std::vector<GpuInfo>& gpus);

/// The first family with the graphics flag, if any.
[[nodiscard]] std::optional<std::uint32_t> FindGraphicsFamily(const std::vector<VkQueueFlags>& families);

/// The first family with compute and without graphics, if any.
[[nodiscard]] std::optional<std::uint32_t> FindAsyncComputeFamily(const std::vector<VkQueueFlags>& families);

}  // namespace kavo::rhi::vulkan
