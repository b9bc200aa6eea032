#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <vulkan/vulkan.h>

#include "engine/rhi/private/shadows/virtual_shadow_math.h"

namespace kavo::rhi {

/// Most pages one level of a sparse atlas may be cut into.
inline constexpr std::uint32_t kVSMMaxPagesPerTile = 256;

/// Which page of which level is bound to memory: [level][page].
using VSMResidencyTable = std::array<std::array<bool, kVSMMaxPagesPerTile>, kVSMLevelCount>;

/// What the device told the atlas creation about sparse residency, gathered
/// step by step (a later fact is only asked once the earlier ones allow it).
struct VSMSparseFacts {
    bool formatHasSparse = false;     // D32_SFLOAT has 2D sparse properties (optimal, 1 sample, depth aspect)
    bool sparseImageCreated = false;  // the image with the sparse flags was made
    std::vector<VkSparseImageMemoryRequirements> requirements;  // of that image
};

/// How the atlas is backed: page by page with this grid, or, when error is
/// set, one allocation after logging error (at error level).
struct VSMSparsePlan {
    bool sparse = false;
    std::string error;
    std::uint32_t granularityWidth = 0;
    std::uint32_t granularityHeight = 0;
    std::uint32_t gridWidth = 0;
    std::uint32_t gridHeight = 0;
    std::uint32_t pagesPerLevel = 0;
    std::uint64_t bytesPerPage = 0;  // granularity width x height x 4 (D32)
};

/// The sparse decision for a device that reports 2D sparse residency: the
/// format and image checks, then the first requirement's granularity (each
/// side at least 1) must divide a level's 2048 texels and give at most
/// kVSMMaxPagesPerTile pages.
[[nodiscard]] VSMSparsePlan PlanVSMSparse(const VSMSparseFacts& facts);

/// Page p of level l: its texel rectangle in the atlas.
[[nodiscard]] VSMRect VSMPageRect(std::uint32_t level, std::uint32_t page, std::uint32_t gridWidth,
                                  std::uint32_t granularityWidth, std::uint32_t granularityHeight);

/// The residency the three sparse settings ask for.
struct VSMResidencyCaps {
    std::uint32_t maxTiles = 4;      // r.vsm.sparse.maxtiles (clamped to 1..4 here)
    std::uint32_t maxPages = 256;    // r.vsm.sparse.maxpages (capped at the pages per level here)
    float maxDistance = 1000.0f;     // r.vsm.sparse.maxdist, metres
};

/// Whether level l is kept: l < T, and for l > 0 its inner boundary (the
/// half extent of level l - 1) lies below the distance cap.
[[nodiscard]] bool IsVSMLevelWanted(std::uint32_t level, const VSMResidencyCaps& caps,
                                    const std::array<float, kVSMLevelCount>& halfExtents);

/// Pages kept per level: min(maxPages, pagesPerLevel).
[[nodiscard]] std::uint32_t VSMWantedPagesPerLevel(const VSMResidencyCaps& caps, std::uint32_t pagesPerLevel);

/// The wanted table: page p of level l when the level is wanted and p is
/// below the page cap; pages at or past pagesPerLevel are never wanted.
void ComputeVSMWantedResidency(const VSMResidencyCaps& caps, std::uint32_t pagesPerLevel,
                               const std::array<float, kVSMLevelCount>& halfExtents, VSMResidencyTable& wanted);

/// True when the table already is what the caps want: one pass over the
/// pages in use, building nothing.
[[nodiscard]] bool VSMResidencyMatches(const VSMResidencyTable& resident, const VSMResidencyCaps& caps,
                                       std::uint32_t pagesPerLevel,
                                       const std::array<float, kVSMLevelCount>& halfExtents);

}  // namespace kavo::rhi
