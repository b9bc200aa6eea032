#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "engine/rhi/private/raytracing/rt_instance_material.h"

namespace kavo::core {
class World;
}

namespace kavo::rhi {

/// What one TLAS gather carries from entity to entity: the world, the two
/// staging arrays (256 entries each), the frame's default texture slots and
/// the running count.
struct TLASGatherState {
    core::World* world = nullptr;
    VkAccelerationStructureInstanceKHR* instances = nullptr;
    RTInstanceMaterial* materials = nullptr;
    RTTextureSlots defaults;
    std::uint32_t count = 0;
    float maxDispersion = 0.0f;  // largest extra2.z so far; stored with the count
};

}  // namespace kavo::rhi
