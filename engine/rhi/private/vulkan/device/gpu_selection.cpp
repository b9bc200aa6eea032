/*
 * Picks a physical device and its queue families from plain records, without calling Vulkan.
 * SelectGpu drops devices that lack a graphics family or a recent enough API, keeps one index per
 * device type, and takes the best type that has one. Results are indices into the lists passed in,
 * so those lists must keep Vulkan's enumeration order for the indices to be usable there.
 */
#include "engine/rhi/private/vulkan/device/gpu_selection.h"

#include "engine/core/log.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"

namespace kavo::rhi::vulkan {

std::optional<std::uint32_t> FindGraphicsFamily(const std::vector<VkQueueFlags>& families) {
    for (std::uint32_t i = 0; i < families.size(); ++i) {
        if ((families[i] & VK_QUEUE_GRAPHICS_BIT) != 0) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::uint32_t> FindAsyncComputeFamily(const std::vector<VkQueueFlags>& families) {
    for (std::uint32_t i = 0; i < families.size(); ++i) {
        // When the compute families all do graphics too, nothing is returned, even though compute
        // work is possible on them.
        if ((families[i] & VK_QUEUE_COMPUTE_BIT) != 0 && (families[i] & VK_QUEUE_GRAPHICS_BIT) == 0) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> SelectGpu(const std::vector<GpuInfo>& gpus) {
    using core::Log;
    using core::LogLevel;
    if (gpus.empty()) {
        Log(LogLevel::Error, kLogCategory, "No Vulkan-capable GPUs found");
        return std::nullopt;
    }
    std::optional<std::size_t> discrete;
    std::optional<std::size_t> integrated;
    std::optional<std::size_t> cpu;
    for (std::size_t i = 0; i < gpus.size(); ++i) {
        const GpuInfo& gpu = gpus[i];
        // API versions pack major, minor and patch from high bits to low, so a plain comparison
        // orders them: 1.3.x passes and 1.2.x is skipped.
        if (!FindGraphicsFamily(gpu.queueFamilies) || gpu.apiVersion < VK_API_VERSION_1_3) {
            continue;
        }
        switch (gpu.type) {
            case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
                discrete = i;
                Log(LogLevel::Info, kLogCategory, "Found discrete GPU: {}", gpu.name);
                break;
            case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
                integrated = i;
                Log(LogLevel::Info, kLogCategory, "Found integrated GPU: {}", gpu.name);
                break;
            case VK_PHYSICAL_DEVICE_TYPE_CPU:
                // Machines without a GPU render in software rather than not at all.
                cpu = i;
                Log(LogLevel::Info, kLogCategory, "Found CPU device: {}", gpu.name);
                break;
            default:
                break;
        }
    }
    // With an integrated GPU at 0 and discrete ones at 1 and 2, discrete ends as 2 and wins.
    const std::optional<std::size_t> choice = discrete ? discrete : (integrated ? integrated : cpu);
    if (!choice) {
        Log(LogLevel::Error, kLogCategory, "No suitable GPU found (need Vulkan 1.3)");
        return std::nullopt;
    }
    Log(LogLevel::Info, kLogCategory, "Selected GPU: {}", gpus[*choice].name);
    // Each index is stored under one type only, so this equality holds just when the software
    // device was chosen.
    if (choice == cpu) {
        Log(LogLevel::Warning, kLogCategory, "No hardware GPU qualifies; rendering runs in software on {}",
            gpus[*choice].name);
    }
    return choice;
}

}  // namespace kavo::rhi::vulkan
