// The page cache: slot order, duplicate requests, stamps, least-recently-used
// eviction with its callback, invalidation, and feedback decoding.

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/rhi/private/virtual_texture/rvt_feedback_decode.h"
#include "engine/rhi/private/virtual_texture/virtual_texture_system.h"
#include "tests/common/log_capture.h"

namespace kavo::test {
namespace {

using rhi::VirtualTextureSystem;
using rhi::VTPageEntry;
using rhi::VTPageId;

VTPageId Page(std::uint16_t x, std::uint16_t y) {
    VTPageId page;
    page.x = x;
    page.y = y;
    return page;
}

/// A system of `slots` slots that records every resident and eviction call.
struct RecordingCache {
    explicit RecordingCache(std::uint32_t slotCount) {
        system.Initialize({128, slotCount, 1u << 20});
        system.onPageResident = [this](const VTPageId& page, std::uint32_t slot) {
            resident.emplace_back(rhi::MakeVTPageKey(page), slot);
        };
        system.onPageEvicted = [this](const VTPageId& page, std::uint32_t slot) {
            evicted.emplace_back(rhi::MakeVTPageKey(page), slot);
        };
    }
    void Request(std::uint16_t x, std::uint16_t y) { system.RequestPage(Page(x, y)); }

    VirtualTextureSystem system;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> resident;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> evicted;
};

TEST(VirtualTextureSystem, InitializeStacksSlotZeroOnTopAndLogs) {
    LogCapture log;
    VirtualTextureSystem vts;
    vts.RequestPage(Page(1, 1));  // before Initialize: ignored
    EXPECT_TRUE(vts.requestQueue.empty());
    vts.Initialize({128, 1024, 268435456});
    EXPECT_TRUE(log.Has("VirtualTextureSystem initialized: page=128px, cache=1024 slots, budget=256MB"));
    ASSERT_EQ(vts.freeSlots.size(), 1024u);
    EXPECT_EQ(vts.freeSlots.back(), 0u);
    EXPECT_EQ(vts.freeSlots.front(), 1023u);
    EXPECT_EQ(vts.slots.size(), 1024u);
    EXPECT_TRUE(vts.enabled);
}

// The first two pages take slots 0 and 1; a repeated request queues once; a
// resident page only takes the new stamp (entry and slot), not a new slot.
TEST(VirtualTextureSystem, RequestsTakeSlotsInOrderOnce) {
    RecordingCache cache(1024);
    VirtualTextureSystem& vts = cache.system;
    vts.stamp = 5;
    cache.Request(3, 5);
    cache.Request(3, 5);
    cache.Request(7, 1);
    EXPECT_EQ(vts.requestQueue.size(), 2u);
    EXPECT_EQ(vts.pageMap.at(rhi::MakeVTPageKey(Page(3, 5))).state, VTPageEntry::kRequested);
    vts.ProcessRequests();
    const std::vector<std::pair<std::uint64_t, std::uint32_t>> expected = {{rhi::MakeVTPageKey(Page(3, 5)), 0},
                                                                          {rhi::MakeVTPageKey(Page(7, 1)), 1}};
    EXPECT_EQ(cache.resident, expected);
    EXPECT_TRUE(vts.requestQueue.empty());
    EXPECT_EQ(vts.residentCount, 2u);
    EXPECT_EQ(vts.freeSlots.size(), 1022u);
    const VTPageEntry& entry = vts.pageMap.at(rhi::MakeVTPageKey(Page(3, 5)));
    EXPECT_EQ(entry.state, VTPageEntry::kResident);
    EXPECT_EQ(entry.slot, 0u);
    EXPECT_TRUE(vts.slots[1].occupied);

    vts.stamp = 9;
    cache.Request(3, 5);
    EXPECT_TRUE(vts.requestQueue.empty());
    vts.ProcessRequests();
    EXPECT_EQ(cache.resident.size(), 2u);
    EXPECT_EQ(vts.pageMap.at(rhi::MakeVTPageKey(Page(3, 5))).lastUsed, 9u);
    EXPECT_EQ(vts.slots[0].lastUsed, 9u);
    EXPECT_EQ(vts.slots[1].lastUsed, 5u);
}

// A full cache evicts the least recently stamped resident page, the lowest
// slot on equal stamps; the evicted page leaves the map and its owner hears
// of it before the slot is filled again.
TEST(VirtualTextureSystem, FullCacheEvictsLeastRecentlyUsed) {
    const struct {
        const char* name;
        std::vector<std::uint64_t> stamps;  // per slot, before the new page
        std::uint32_t victim;
    } cases[] = {
        {"equal stamps", {4, 4, 4, 4}, 0},
        {"oldest in slot 2", {6, 6, 1, 3}, 2},
        {"two oldest, lower wins", {7, 2, 9, 2}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingCache cache(4);
        VirtualTextureSystem& vts = cache.system;
        for (std::uint16_t x = 0; x < 4; ++x) {
            cache.Request(x, 0);
        }
        vts.ProcessRequests();
        for (std::uint32_t slot = 0; slot < 4; ++slot) {
            vts.stamp = c.stamps[slot];
            cache.Request(static_cast<std::uint16_t>(slot), 0);  // refreshes that page's stamps
        }
        vts.stamp = 10;
        cache.Request(50, 60);
        vts.ProcessRequests();
        const std::uint64_t victimKey = rhi::MakeVTPageKey(Page(static_cast<std::uint16_t>(c.victim), 0));
        ASSERT_EQ(cache.evicted.size(), 1u);
        EXPECT_EQ(cache.evicted[0], std::make_pair(victimKey, c.victim));
        EXPECT_EQ(cache.resident.back(), std::make_pair(rhi::MakeVTPageKey(Page(50, 60)), c.victim));
        EXPECT_EQ(vts.pageMap.count(victimKey), 0u);
        EXPECT_EQ(vts.residentCount, 4u);
        EXPECT_EQ(vts.slots[c.victim].lastUsed, 10u);
    }
}

// A pass asks for the pages in view, so a page it cannot seat waits for a
// later pass rather than take the slot of one the pass uses: fed with more
// pages than slots pass after pass (the default camera's view at mip 0), the
// cache keeps what it seated instead of replacing it every pass. Once a pass
// no longer uses a page, that page is the one evicted.
TEST(VirtualTextureSystem, APassNeverEvictsAPageItUses) {
    RecordingCache cache(4);
    VirtualTextureSystem& vts = cache.system;
    const auto pass = [&](std::uint64_t stamp, std::uint16_t from, std::uint16_t to) {
        vts.stamp = stamp;
        vts.requestQueue.clear();
        for (std::uint16_t x = from; x < to; ++x) {
            cache.Request(x, 0);
        }
        vts.ProcessRequests();
    };
    for (std::uint64_t stamp = 1; stamp <= 3; ++stamp) {
        pass(stamp, 0, 6);  // six pages in view, four slots
        SCOPED_TRACE(stamp);
        EXPECT_EQ(cache.resident.size(), 4u);
        EXPECT_TRUE(cache.evicted.empty());
        EXPECT_EQ(vts.residentCount, 4u);
    }
    pass(4, 2, 6);  // pages 0 and 1 left the view: they make room for 4 and 5
    EXPECT_EQ(cache.evicted, (std::vector<std::pair<std::uint64_t, std::uint32_t>>{
                                 {rhi::MakeVTPageKey(Page(0, 0)), 0}, {rhi::MakeVTPageKey(Page(1, 0)), 1}}));
    ASSERT_EQ(cache.resident.size(), 6u);
    EXPECT_EQ(cache.resident[4], std::make_pair(rhi::MakeVTPageKey(Page(4, 0)), 0u));
    EXPECT_EQ(cache.resident[5], std::make_pair(rhi::MakeVTPageKey(Page(5, 0)), 1u));
}

// No slot to give (zero slots): processing stops and the queue is dropped.
TEST(VirtualTextureSystem, NoSlotDropsTheQueue) {
    RecordingCache cache(0);
    cache.Request(1, 2);
    cache.system.ProcessRequests();
    EXPECT_TRUE(cache.resident.empty());
    EXPECT_TRUE(cache.system.requestQueue.empty());
    EXPECT_EQ(cache.system.residentCount, 0u);
}

TEST(VirtualTextureSystem, InvalidateAllForgetsEveryPageQuietly) {
    RecordingCache cache(8);
    VirtualTextureSystem& vts = cache.system;
    vts.stamp = 3;
    for (std::uint16_t x = 0; x < 5; ++x) {
        cache.Request(x, x);
    }
    vts.ProcessRequests();
    cache.Request(20, 20);
    vts.InvalidateAll();
    EXPECT_EQ(vts.residentCount, 0u);
    EXPECT_TRUE(vts.pageMap.empty());
    EXPECT_TRUE(vts.requestQueue.empty());
    ASSERT_EQ(vts.freeSlots.size(), 8u);
    EXPECT_EQ(vts.freeSlots.back(), 0u);
    EXPECT_FALSE(vts.slots[4].occupied);
    EXPECT_EQ(vts.stamp, 3u);
    EXPECT_TRUE(vts.enabled);
    EXPECT_TRUE(cache.evicted.empty());
    EXPECT_EQ(cache.resident.size(), 5u);
}

// A texture of 16 or more can be requested directly; only its low 24 bits
// take part in the key.
TEST(VirtualTextureSystem, KeysKeepTheLowTwentyFourTextureBits) {
    VTPageId a = Page(1, 2);
    a.texture = 0x1000005;
    a.mip = 3;
    VTPageId b = a;
    b.texture = 5;
    EXPECT_EQ(rhi::MakeVTPageKey(a), rhi::MakeVTPageKey(b));
    EXPECT_EQ(rhi::MakeVTPageKey(b), (5ull << 40) | (3ull << 32) | (2ull << 16) | 1ull);
    RecordingCache cache(4);
    cache.system.RequestPage(a);
    cache.system.RequestPage(b);
    EXPECT_EQ(cache.system.requestQueue.size(), 1u);
}

TEST(RVTFeedbackDecode, ValidWordsBecomeDistinctPagesInFirstSeenOrder) {
    const std::uint32_t words[] = {0u, 0x00FFFFFFu, 0xFF123456u, 0x01000000u, 0xFF123456u, 0x80000201u};
    const std::vector<VTPageId> pages = rhi::DecodeRVTFeedback(words, 6);
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0].x, 0x56);
    EXPECT_EQ(pages[0].y, 0x34);
    EXPECT_EQ(pages[0].texture, 2u);
    EXPECT_EQ(pages[0].mip, 1);
    EXPECT_EQ(rhi::MakeVTPageKey(pages[1]), 0u);  // 0x01000000 is valid: page (0, 0)
    EXPECT_EQ(pages[2].x, 1);
    EXPECT_EQ(pages[2].y, 2);
    EXPECT_TRUE(rhi::DecodeRVTFeedback(nullptr, 6).empty());
    EXPECT_TRUE(rhi::DecodeRVTFeedback(words, 0).empty());
    EXPECT_EQ(rhi::EncodeRVTFeedbackWord(0x56, 0x34, 2, 1), 0xFF123456u);
}

// 65,536 distinct valid words among zeros yield the first 1,024 of them.
TEST(RVTFeedbackDecode, AtMostOneThousandTwentyFourPages) {
    std::vector<std::uint32_t> words;
    for (std::uint32_t y = 0; y < 256; ++y) {
        for (std::uint32_t x = 0; x < 256; ++x) {
            words.push_back(rhi::EncodeRVTFeedbackWord(x, y, 0, 0));
            words.push_back(0);
        }
    }
    const std::vector<VTPageId> pages = rhi::DecodeRVTFeedback(words.data(), static_cast<std::uint32_t>(words.size()));
    ASSERT_EQ(pages.size(), 1024u);
    EXPECT_EQ(pages[1023].x, 255);
    EXPECT_EQ(pages[1023].y, 3);
}

}  // namespace
}  // namespace kavo::test
