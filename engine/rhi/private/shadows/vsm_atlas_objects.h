#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <vulkan/vulkan.h>

#include "engine/core/math/aabb.h"
#include "engine/rhi/private/shadows/shadow_casters.h"
#include "engine/rhi/private/shadows/virtual_shadow_residency.h"

namespace kavo::rhi {

/// The virtual shadow map's Vulkan objects and sparse state. Null handles and
/// zero sizes mean "not made"; VirtualShadowMap::Destroy releases whatever
/// exists and zeroes the rest.
struct VSMAtlasObjects {
    VkImage image = VK_NULL_HANDLE;                    // "VSMAtlas", 4096 x 4096 D32_SFLOAT
    VkImageView view = VK_NULL_HANDLE;                 // 2D over the depth aspect
    VkSampler sampler = VK_NULL_HANDLE;                // the shadow sampler's settings
    VkDeviceMemory monolithicMemory = VK_NULL_HANDLE;  // the one allocation when not sparse
    bool sparseActive = false;                         // bound page by page
    std::uint32_t granularityWidth = 0;                // sparse block of the depth aspect, texels
    std::uint32_t granularityHeight = 0;
    std::uint32_t gridWidth = 0;  // pages per level row and column
    std::uint32_t gridHeight = 0;
    std::uint32_t pagesPerLevel = 0;  // at most kVSMMaxPagesPerTile
    std::uint64_t bytesPerPage = 0;
    VSMResidencyTable resident{};                                                     // [level][page] bound
    std::array<std::array<VkDeviceMemory, kVSMMaxPagesPerTile>, kVSMLevelCount> pages{};  // one allocation per page
    std::uint32_t pageMemoryType = 0;  // device-local type the pages come from
    std::uint64_t residentBytes = 0;   // bytes of the allocated pages

    /// The device queries the sparse decision rests on. Vulkan's own by
    /// default; a test replaces them to walk the fallbacks on a device that
    /// would take the sparse path.
    PFN_vkGetPhysicalDeviceSparseImageFormatProperties getSparseFormatProperties =
        vkGetPhysicalDeviceSparseImageFormatProperties;
    PFN_vkGetImageSparseMemoryRequirements getSparseRequirements = vkGetImageSparseMemoryRequirements;

    // Per-frame working storage of the pass, kept for its capacity.
    std::array<core::AABB, kShadowMeshSlotCount> slotBounds{};  // GetMeshBounds of every slot, this frame
    std::vector<core::AABB> casterBoxes;                        // world box of each collected caster
    /// Draws and frustum rejections of each level in the last pass.
    std::array<std::uint32_t, kVSMLevelCount> drawn{};
    std::array<std::uint32_t, kVSMLevelCount> culled{};
};

}  // namespace kavo::rhi
