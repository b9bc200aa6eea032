#pragma once

#include <source_location>

#include <vulkan/vulkan.h>

namespace kavo::rhi::vulkan {

/// Log category of the whole Vulkan layer.
inline constexpr const char* kLogCategory = "Rendering";

/// The result check of the Vulkan layer: a result other than VK_SUCCESS is
/// logged as "Vulkan error {} at {}:{}" (result, source file, line of the call)
/// and nothing else happens. Returns the result so callers can still act on it.
VkResult CheckVk(VkResult result, std::source_location where = std::source_location::current());

}  // namespace kavo::rhi::vulkan
