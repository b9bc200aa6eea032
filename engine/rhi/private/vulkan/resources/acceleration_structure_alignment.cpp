/*
 * Queries the device through the pNext chain of vkGetPhysicalDeviceProperties2 and raises a
 * reported alignment of 0 to 1.
 */
#include "engine/rhi/private/vulkan/resources/acceleration_structure_alignment.h"

#include <algorithm>

namespace kavo::rhi {

std::uint64_t ScratchOffsetAlignment(VkPhysicalDevice gpu) {
    VkPhysicalDeviceAccelerationStructurePropertiesKHR accel{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_PROPERTIES_KHR};
    VkPhysicalDeviceProperties2 properties{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
    // The driver fills accel only because it is chained here before the query.
    properties.pNext = &accel;
    vkGetPhysicalDeviceProperties2(gpu, &properties);
    return std::max<std::uint64_t>(accel.minAccelerationStructureScratchOffsetAlignment, 1);
}

}  // namespace kavo::rhi
