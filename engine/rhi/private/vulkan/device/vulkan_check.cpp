/*
 * Logs a failed Vulkan result with the caller's file and line, then hands the same result back for
 * the caller to judge.
 */
#include "engine/rhi/private/vulkan/device/vulkan_check.h"

#include "engine/core/log.h"

namespace kavo::rhi::vulkan {

VkResult CheckVk(VkResult result, std::source_location where) {
    if (result != VK_SUCCESS) {
        core::Log(core::LogLevel::Error, kLogCategory, "Vulkan error {} at {}:{}", static_cast<int>(result),
                  where.file_name(), where.line());
    }
    return result;
}

}  // namespace kavo::rhi::vulkan
