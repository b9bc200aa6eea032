/*
 * Decides whether the atlas can be bound page by page, and which pages should then have memory.
 * The plan turns device facts into a page grid; the caps and the level extents then choose whole
 * levels, and within each chosen level a run of pages starting at page 0. The wanted table and the
 * match test apply the same two rules, so a change to one must be made in the other.
 */
#include "engine/rhi/private/shadows/virtual_shadow_residency.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace kavo::rhi {

static_assert(sizeof(bool) == 1, "residency flags are searched as bytes");

// A granularity of 128 x 128 gives a 16 x 16 grid, 256 pages of 65536 bytes, which just fits; 64 x
// 128 gives 32 x 16 = 512 pages and is refused. A refused plan keeps sparse false and its grid at
// zero.
VSMSparsePlan PlanVSMSparse(const VSMSparseFacts& facts) {
    VSMSparsePlan plan;
    if (!facts.formatHasSparse || !facts.sparseImageCreated) {
        plan.error = "Sparse VSM: D32_SFLOAT has no sparse residency on this device; falling back to monolithic bind";
        return plan;
    }
    if (facts.requirements.empty()) {
        plan.error = "Sparse VSM: vkGetImageSparseMemoryRequirements returned 0; falling back to monolithic bind";
        return plan;
    }
    const VkExtent3D granularity = facts.requirements.front().formatProperties.imageGranularity;
    // A reported side of 0 would divide by zero in the remainder below.
    const std::uint32_t width = std::max<std::uint32_t>(granularity.width, 1);
    const std::uint32_t height = std::max<std::uint32_t>(granularity.height, 1);
    if (kVSMLevelSize % width != 0 || kVSMLevelSize % height != 0) {
        plan.error = fmt::format("Sparse VSM: granularity {}x{} does not divide tile size {}; falling back to "
                                 "monolithic bind",
                                 width, height, kVSMLevelSize);
        return plan;
    }
    const std::uint32_t gridWidth = kVSMLevelSize / width;
    const std::uint32_t gridHeight = kVSMLevelSize / height;
    // Both at most 2048, so the product fits.
    const std::uint32_t pages = gridWidth * gridHeight;
    // Rows of the residency table have this fixed length, so a larger grid could not be tracked.
    if (pages > kVSMMaxPagesPerTile) {
        plan.error = fmt::format("Sparse VSM: pages per tile {} exceeds kVSMMaxPagesPerTile {}", pages,
                                 kVSMMaxPagesPerTile);
        return plan;
    }
    plan.sparse = true;
    plan.granularityWidth = width;
    plan.granularityHeight = height;
    plan.gridWidth = gridWidth;
    plan.gridHeight = gridHeight;
    plan.pagesPerLevel = pages;
    plan.bytesPerPage = static_cast<std::uint64_t>(width) * height * 4;
    return plan;
}

// Pages run row by row. With 16 columns of 128 x 128 pages, page 18 of level 1 is column 2, row 1,
// at (2048 + 256, 128).
VSMRect VSMPageRect(std::uint32_t level, std::uint32_t page, std::uint32_t gridWidth, std::uint32_t granularityWidth,
                    std::uint32_t granularityHeight) {
    const VSMRect levelRect = VSMLevelRect(level);
    const std::uint32_t columns = std::max<std::uint32_t>(gridWidth, 1);
    return VSMRect{levelRect.x + (page % columns) * granularityWidth, levelRect.y + (page / columns) * granularityHeight,
                   granularityWidth, granularityHeight};
}

// Level 0 stays whatever the caps say, since a tile cap of 0 becomes 1. With half extents 50, 100,
// 200, 400 and a distance cap of 100, level 1 is kept (100 > 50) but level 2 is not (100 > 100
// fails).
bool IsVSMLevelWanted(std::uint32_t level, const VSMResidencyCaps& caps,
                      const std::array<float, kVSMLevelCount>& halfExtents) {
    const std::uint32_t tiles = std::clamp<std::uint32_t>(caps.maxTiles, 1, kVSMLevelCount);
    if (level >= tiles) {
        return false;
    }
    return level == 0 || caps.maxDistance > halfExtents[level - 1];
}

// A page cap of 0 keeps no pages, not even in level 0.
std::uint32_t VSMWantedPagesPerLevel(const VSMResidencyCaps& caps, std::uint32_t pagesPerLevel) {
    return std::min(caps.maxPages, std::min(pagesPerLevel, kVSMMaxPagesPerTile));
}

void ComputeVSMWantedResidency(const VSMResidencyCaps& caps, std::uint32_t pagesPerLevel,
                               const std::array<float, kVSMLevelCount>& halfExtents, VSMResidencyTable& wanted) {
    const std::uint32_t kept = VSMWantedPagesPerLevel(caps, pagesPerLevel);
    for (std::uint32_t level = 0; level < kVSMLevelCount; ++level) {
        const std::uint32_t levelKept = IsVSMLevelWanted(level, caps, halfExtents) ? kept : 0;
        // The two fills cover the full row, so nothing from the table's earlier contents survives.
        std::fill(wanted[level].begin(), wanted[level].begin() + levelKept, true);
        std::fill(wanted[level].begin() + levelKept, wanted[level].end(), false);
    }
}

bool VSMResidencyMatches(const VSMResidencyTable& resident, const VSMResidencyCaps& caps, std::uint32_t pagesPerLevel,
                         const std::array<float, kVSMLevelCount>& halfExtents) {
    const std::uint32_t pages = std::min(pagesPerLevel, kVSMMaxPagesPerTile);
    const std::uint32_t kept = VSMWantedPagesPerLevel(caps, pagesPerLevel);
    for (std::uint32_t level = 0; level < kVSMLevelCount; ++level) {
        const std::uint32_t levelKept = IsVSMLevelWanted(level, caps, halfExtents) ? kept : 0;
        // The kept pages must all be bound and the rest all unbound; a bool
        // is one byte of 0 or 1, so the byte search (the library's vectorised
        // one) finds the first that is not.
        const bool* row = resident[level].data();
        // levelKept never exceeds pages, so the second length cannot wrap below zero. Entries past
        // the pages in use are not looked at.
        if (std::memchr(row, 0, levelKept) != nullptr || std::memchr(row + levelKept, 1, pages - levelKept) != nullptr) {
            return false;
        }
    }
    return true;
}

}  // namespace kavo::rhi
