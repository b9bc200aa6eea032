// The CPU page table over levels: an entry names the finest resident page
// over it, and an evicted page's entries fall back to the next coarser
// resident page.

#include "engine/rhi/private/virtual_texture/rvt_page_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/rhi/private/virtual_texture/rvt_gpu_helpers.h"

namespace kavo::test {
namespace {

using rhi::VTPageId;

constexpr std::uint32_t kSide = 8;  // levels 0..3
constexpr std::uint32_t kSlotsPerRow = 4;

VTPageId Page(std::uint32_t mip, std::uint16_t x, std::uint16_t y) {
    VTPageId page;
    page.mip = static_cast<std::uint8_t>(mip);
    page.x = x;
    page.y = y;
    return page;
}

std::uint32_t Mapping(std::uint32_t slot, std::uint32_t mip) {
    return rhi::MakeRVTPageTableEntry(slot, mip, kSlotsPerRow);
}

/// The table as the level-3 page (slot 0), the level-2 page (0, 0) (slot 1)
/// and the level-1 page (1, 1) (slot 2) leave it, seated in that order.
struct Seated {
    Seated() {
        cache.Initialize({128, 8, 1u << 20});
        for (const VTPageId& page : {Page(3, 0, 0), Page(2, 0, 0), Page(1, 1, 1)}) {
            cache.RequestPage(page);
        }
        cache.onPageResident = [this](const VTPageId& page, std::uint32_t slot) {
            EXPECT_TRUE(rhi::MapRVTPage(entries, kSide, page, slot, kSlotsPerRow));
        };
        cache.ProcessRequests();
    }
    /// What each entry should hold: level 1 over x, y in 2..3, level 2 over
    /// the rest of 0..3, level 3 elsewhere.
    static std::uint32_t Expected(std::uint32_t x, std::uint32_t y) {
        if (x >= 2 && x < 4 && y >= 2 && y < 4) {
            return Mapping(2, 1);
        }
        return x < 4 && y < 4 ? Mapping(1, 2) : Mapping(0, 3);
    }
    rhi::VirtualTextureSystem cache;
    std::vector<std::uint32_t> entries = std::vector<std::uint32_t>(kSide * kSide, 0u);
};

TEST(RVTPageTable, TheFinestResidentPageShowsWhateverTheOrder) {
    EXPECT_EQ(rhi::CoarsestRVTMip(256), 8u);
    EXPECT_EQ(rhi::CoarsestRVTMip(kSide), 3u);
    Seated seated;
    for (std::uint32_t y = 0; y < kSide; ++y) {
        for (std::uint32_t x = 0; x < kSide; ++x) {
            EXPECT_EQ(seated.entries[x + kSide * y], Seated::Expected(x, y)) << x << "," << y;
        }
    }
    // A coarser page seated later leaves the finer ones; pages outside their
    // level, or past the coarsest one, change nothing.
    std::vector<std::uint32_t>& entries = seated.entries;
    const std::vector<std::uint32_t> before = entries;
    EXPECT_TRUE(rhi::MapRVTPage(entries, kSide, Page(3, 0, 0), 5, kSlotsPerRow));
    for (const VTPageId& page : {Page(1, 4, 0), Page(0, 0, 8), Page(4, 0, 0), Page(2, 0, 0)}) {
        EXPECT_FALSE(rhi::MapRVTPage(entries, kSide, page, 1, kSlotsPerRow)) << int{page.mip};
    }
    for (std::uint32_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i], before[i] == Mapping(0, 3) ? Mapping(5, 3) : before[i]) << i;
    }
}

TEST(RVTPageTable, AnEvictedPageFallsBackToTheNextCoarserResidentOne) {
    Seated seated;
    std::vector<std::uint32_t>& entries = seated.entries;
    // Another slot than the page's: its entries are not this page's.
    EXPECT_FALSE(rhi::UnmapRVTPage(entries, kSide, Page(1, 1, 1), 6, kSlotsPerRow, seated.cache));
    // The cache has forgotten the page by the time its owner hears of it.
    seated.cache.pageMap.erase(rhi::MakeVTPageKey(Page(1, 1, 1)));
    EXPECT_TRUE(rhi::UnmapRVTPage(entries, kSide, Page(1, 1, 1), 2, kSlotsPerRow, seated.cache));
    for (std::uint32_t y = 0; y < kSide; ++y) {
        for (std::uint32_t x = 0; x < kSide; ++x) {
            EXPECT_EQ(entries[x + kSide * y], x < 4 && y < 4 ? Mapping(1, 2) : Mapping(0, 3)) << x << "," << y;
        }
    }
    seated.cache.pageMap.erase(rhi::MakeVTPageKey(Page(3, 0, 0)));
    EXPECT_TRUE(rhi::UnmapRVTPage(entries, kSide, Page(3, 0, 0), 0, kSlotsPerRow, seated.cache));
    seated.cache.pageMap.erase(rhi::MakeVTPageKey(Page(2, 0, 0)));
    EXPECT_TRUE(rhi::UnmapRVTPage(entries, kSide, Page(2, 0, 0), 1, kSlotsPerRow, seated.cache));
    EXPECT_EQ(entries, std::vector<std::uint32_t>(kSide * kSide, 0u));
}

}  // namespace
}  // namespace kavo::test
