/*
 * Gives Vulkan images readable names through a debug-utils function looked up per device. One
 * process-wide entry, guarded by its mutex, holds the last device and its function. Naming fills
 * the entry on demand, and forgetting a device empties it.
 */
#include "engine/rhi/private/vulkan/device/vulkan_debug_name.h"

#include <mutex>

namespace kavo::rhi::vulkan {
namespace {

// The entry point belongs to the device it was resolved with, so it is kept
// together with that device and resolved again for another one.
struct ResolvedEntry {
    std::mutex mutex;
    VkDevice device = VK_NULL_HANDLE;
    PFN_vkSetDebugUtilsObjectNameEXT function = nullptr;
};

ResolvedEntry& GetEntry() {
    static ResolvedEntry entry;
    return entry;
}

}  // namespace

void SetImageDebugName(VkDevice device, VkImage image, const char* name) {
    if (device == VK_NULL_HANDLE || image == VK_NULL_HANDLE || name == nullptr) {
        return;
    }
    PFN_vkSetDebugUtilsObjectNameEXT function = nullptr;
    {
        ResolvedEntry& entry = GetEntry();
        std::lock_guard lock(entry.mutex);
        // A null lookup result is kept as well, so a device without the function is asked once,
        // not on each call.
        if (entry.device != device) {
            entry.device = device;
            entry.function = reinterpret_cast<PFN_vkSetDebugUtilsObjectNameEXT>(
                vkGetDeviceProcAddr(device, "vkSetDebugUtilsObjectNameEXT"));
        }
        // Copied out under the lock so that the driver call below runs without holding it.
        function = entry.function;
    }
    if (function == nullptr) {
        return;
    }
    VkDebugUtilsObjectNameInfoEXT info{VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT};
    info.objectType = VK_OBJECT_TYPE_IMAGE;
    info.objectHandle = reinterpret_cast<std::uint64_t>(image);
    info.pObjectName = name;
    function(device, &info);
}

void ForgetImageDebugNameDevice(VkDevice device) {
    ResolvedEntry& entry = GetEntry();
    std::lock_guard lock(entry.mutex);
    if (entry.device == device) {
        entry.device = VK_NULL_HANDLE;
        entry.function = nullptr;
    }
}

}  // namespace kavo::rhi::vulkan
