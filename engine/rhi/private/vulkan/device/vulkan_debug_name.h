#pragma once

#include <vulkan/vulkan.h>

namespace kavo::rhi::vulkan {

/// Names an image for debuggers and validation messages. Does nothing when an
/// argument is null or the device lacks vkSetDebugUtilsObjectNameEXT (the
/// instance enables the debug-utils extension whenever it is offered).
void SetImageDebugName(VkDevice device, VkImage image, const char* name);

/// Drops the entry point kept for a device; called before the device is destroyed
/// so a later device that reuses the handle value resolves its own.
void ForgetImageDebugNameDevice(VkDevice device);

}  // namespace kavo::rhi::vulkan
