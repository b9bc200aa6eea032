#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "engine/rhi/private/vulkan/vulkan_forward.h"

namespace kavo::rhi {

/// The renderer's frames in flight: per slot the command buffer a frame
/// records into and the fence its submission signals, and where the open
/// frame stands. Which slot is current is the renderer's frameIndex.
struct FrameSlots {
    static constexpr std::uint32_t kFramesInFlight = 2;

    std::array<std::unique_ptr<vulkan::VulkanCommandBuffer>, kFramesInFlight> commandBuffers;
    std::array<std::unique_ptr<vulkan::VulkanFence>, kFramesInFlight> fences;
    bool begun = false;      // from a successful acquire until EndFrame starts
    bool recording = false;  // the slot's command buffer is recording (zones may be written)
    /// How long BeginFrame and acquire wait, nanoseconds.
    std::uint64_t waitTimeoutNs = 2000000000ull;
    /// Frames skipped because the slot's previous submission was still running.
    std::uint32_t fenceTimeoutSkips = 0;
};

}  // namespace kavo::rhi
