/*
 * Keeps a square CPU table with one entry per finest-level page, each naming the finest resident
 * page that covers it. Mapping a page fills its square of entries except where a finer page is
 * already shown; unmapping refills the entries that still name the page from the nearest coarser
 * resident one. Both find the square the same way and return whether an entry changed.
 */
#include "engine/rhi/private/virtual_texture/rvt_page_table.h"

#include "engine/rhi/private/virtual_texture/rvt_gpu_helpers.h"

namespace kavo::rhi {
namespace {

constexpr std::uint32_t kMipShift = 16;
constexpr std::uint32_t kMapped = 0xFFu << 24;

/// The first entry and the width of the square of finest-level entries a
/// page covers; width 0 for a page outside its level or a table too small.
struct Covered {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
};

// The level check comes first, so the shifts below stay in range. With side 256, page (3, 5) of
// mip 2 lies in a 64-wide level and covers 4 x 4 entries starting at (12, 20).
Covered CoveredBy(const std::vector<std::uint32_t>& entries, std::uint32_t side, const VTPageId& page) {
    if (page.mip > CoarsestRVTMip(side) || entries.size() < static_cast<std::size_t>(side) * side) {
        return {};
    }
    const std::uint32_t levelSide = side >> page.mip;
    if (page.x >= levelSide || page.y >= levelSide) {
        return {};
    }
    const std::uint32_t width = 1u << page.mip;
    return {page.x * width, page.y * width, width};
}

}  // namespace

// Counts halvings until one page spans the table: 256 gives 8, and 0 or 1 gives 0.
std::uint32_t CoarsestRVTMip(std::uint32_t side) {
    std::uint32_t mip = 0;
    while (side > 1) {
        side >>= 1;
        ++mip;
    }
    return mip;
}

// A rejected page has width 0, so the loops do not run and the result is false. Slot 37 with 32
// slots per row and mip 2 gives the entry 0xFF020105: column 5, row 1.
bool MapRVTPage(std::vector<std::uint32_t>& entries, std::uint32_t side, const VTPageId& page, std::uint32_t slot,
                std::uint32_t slotsPerRow) {
    const Covered covered = CoveredBy(entries, side, page);
    const std::uint32_t entry = MakeRVTPageTableEntry(slot, page.mip, slotsPerRow);
    bool changed = false;
    for (std::uint32_t y = covered.y; y < covered.y + covered.width; ++y) {
        for (std::uint32_t x = covered.x; x < covered.x + covered.width; ++x) {
            std::uint32_t& cell = entries[x + static_cast<std::size_t>(side) * y];
            // A page of the same level is this page (seated again).
            const bool finer = (cell & kMapped) != 0 && ((cell >> kMipShift) & 0xFFu) < page.mip;
            // A mip 2 page replaces an empty or mip 5 entry but leaves a mip 0 one; rewriting an
            // identical entry is not reported as a change.
            if (!finer && cell != entry) {
                cell = entry;
                changed = true;
            }
        }
    }
    return changed;
}

bool UnmapRVTPage(std::vector<std::uint32_t>& entries, std::uint32_t side, const VTPageId& page, std::uint32_t slot,
                  std::uint32_t slotsPerRow, const VirtualTextureSystem& cache) {
    const Covered covered = CoveredBy(entries, side, page);
    const std::uint32_t evicted = MakeRVTPageTableEntry(slot, page.mip, slotsPerRow);
    const std::uint32_t coarsest = CoarsestRVTMip(side);
    bool changed = false;
    for (std::uint32_t y = covered.y; y < covered.y + covered.width; ++y) {
        for (std::uint32_t x = covered.x; x < covered.x + covered.width; ++x) {
            std::uint32_t& cell = entries[x + static_cast<std::size_t>(side) * y];
            // A finer page maps it (or another page took the slot since):
            // the terrain must not draw the slot's next page where this was.
            if (cell != evicted) {
                continue;
            }
            cell = 0;
            // Walks from the next coarser level upwards, so the first hit is the finest fallback.
            // Entry (13, 20) looks for page (1, 2) at mip 3, then (0, 1) at mip 4; with no hit it
            // stays 0, unmapped.
            for (std::uint32_t mip = page.mip + 1u; mip <= coarsest; ++mip) {
                VTPageId coarser;
                coarser.texture = page.texture;
                coarser.mip = static_cast<std::uint8_t>(mip);
                coarser.x = static_cast<std::uint16_t>(x >> mip);
                coarser.y = static_cast<std::uint16_t>(y >> mip);
                const auto it = cache.pageMap.find(MakeVTPageKey(coarser));
                // Being in the map is not enough: the slot is used only once the page's state is
                // resident.
                if (it != cache.pageMap.end() && it->second.state == VTPageEntry::kResident) {
                    cell = MakeRVTPageTableEntry(it->second.slot, mip, slotsPerRow);
                    break;
                }
            }
            changed = true;
        }
    }
    return changed;
}

}  // namespace kavo::rhi
