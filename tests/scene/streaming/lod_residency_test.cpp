/*
 * Checks which level-of-detail entries become resident and which are evicted. Request records an
 * entry under a key made of id and LOD and leaves it pending; Promote then takes up to a given
 * number of pending entries by priority and makes them resident. Promotion gives an entry a stamp,
 * and when the byte budget is exceeded the entries with the oldest stamps go first. The tests read
 * the outcome from the entries, the pending list and the byte total.
 */
#include "engine/scene/streaming/lod_residency.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace kavo::scene {
namespace {

constexpr std::uint64_t kMiB = 1048576;

// The ids of the resident entries, oldest promotion first.
std::vector<std::int32_t> ResidentByStamp(const LodResidency& residency) {
    // The stamp comes first in the pair so that sorting orders by promotion, whatever order the
    // entries are stored in.
    std::vector<std::pair<std::uint64_t, std::int32_t>> stamped;
    for (const auto& [key, entry] : residency.Entries()) {
        // Entries that are requested but not yet promoted are left out.
        if (entry.state == LodResidency::kResident) {
            stamped.emplace_back(entry.stamp, entry.id);
        }
    }
    std::sort(stamped.begin(), stamped.end());
    std::vector<std::int32_t> ids;
    for (const auto& s : stamped) {
        ids.push_back(s.second);
    }
    return ids;
}

TEST(LodResidencyTest, PromotesByDescendingPriorityTiesInArrivalOrder) {
    LodResidency residency;
    residency.Request(1, 0, 10, 5.0f);
    residency.Request(2, 0, 10, 50.0f);
    residency.Request(3, 0, 10, 20.0f);
    residency.Request(4, 0, 10, 20.0f);  // equal to 3, arrived later
    // The priorities 50, 20, 20 and 5 give the order 2, 3, 4, 1; ids 3 and 4 tie, so the sort must
    // keep arrival order.
    EXPECT_EQ(residency.Promote(4), 4u);
    EXPECT_EQ(ResidentByStamp(residency), (std::vector<std::int32_t>{2, 3, 4, 1}));
    EXPECT_EQ(residency.ResidentBytes(), 40u);
    // Four promotions leave the counter at 5, one past their number.
    EXPECT_EQ(residency.UseCounter(), 5u);
}

TEST(LodResidencyTest, RepeatedRequestForKnownKeyChangesNothing) {
    LodResidency residency;
    residency.Request(7, 1, 100, 1.0f);
    residency.Request(7, 1, 999, 9.0f);  // requested: ignored
    ASSERT_EQ(residency.Pending().size(), 1u);
    // Neither the size nor the priority of the waiting entry is updated by the second request.
    EXPECT_EQ(residency.Pending()[0].bytes, 100u);
    EXPECT_EQ(residency.Pending()[0].priority, 1.0f);
    ASSERT_EQ(residency.Promote(1), 1u);
    residency.Request(7, 1, 999, 9.0f);  // resident: ignored too
    // A resident key isn't queued again, so its bytes can't be added to the total twice.
    EXPECT_TRUE(residency.Pending().empty());
    EXPECT_EQ(residency.Entries().at(LodResidency::MakeKey(7, 1)).bytes, 100u);
    EXPECT_EQ(residency.ResidentBytes(), 100u);
    // Another LOD of the same id is another key.
    residency.Request(7, 2, 50, 1.0f);
    EXPECT_EQ(residency.Pending().size(), 1u);
}

TEST(LodResidencyTest, BudgetEvictsInPromotionOrderAndZeroBudgetNever) {
    // Each row gives a budget, the ids resident at the end and their total size; a budget of 0
    // means no limit.
    struct Case {
        std::uint64_t budget;
        std::vector<std::int32_t> resident;
        std::uint64_t residentBytes;
    };
    // 1 MiB, then 0.5 MiB (evicts the first), then 0.5 MiB (fits exactly).
    for (const Case& c : {Case{kMiB, {2, 3}, kMiB}, Case{0, {1, 2, 3}, 2 * kMiB}}) {
        LodResidency residency;
        residency.budgetBytes = c.budget;
        // Falling priorities make the promotion order equal the id order.
        residency.Request(1, 0, kMiB, 3.0f);
        residency.Request(2, 0, kMiB / 2, 2.0f);
        residency.Request(3, 0, kMiB / 2, 1.0f);
        // Promoting one at a time allows a look at the state in between. With the 1 MiB budget,
        // the second promotion would give 1.5 MiB, so id 1 leaves and 0.5 MiB remains.
        ASSERT_EQ(residency.Promote(1), 1u);
        ASSERT_EQ(residency.Promote(1), 1u);
        // Without a limit, ids 1 and 2 are both resident at this point, so the check applies to
        // the limited row.
        if (c.budget != 0) {
            EXPECT_EQ(ResidentByStamp(residency), (std::vector<std::int32_t>{2}));
        }
        // 0.5 + 0.5 MiB equals the budget, and equality must not evict.
        ASSERT_EQ(residency.Promote(1), 1u);
        EXPECT_EQ(ResidentByStamp(residency), c.resident) << c.budget;
        EXPECT_EQ(residency.ResidentBytes(), c.residentBytes) << c.budget;
    }
}

TEST(LodResidencyTest, PromotionThatCannotEvictStillHappensOverBudget) {
    LodResidency residency;
    residency.budgetBytes = 100;
    residency.Request(1, 0, 300, 1.0f);
    // 300 bytes exceed the budget of 100, but there is nothing else to evict, so the entry becomes
    // resident anyway.
    EXPECT_EQ(residency.Promote(1), 1u);
    EXPECT_EQ(residency.ResidentBytes(), 300u);
    // A request larger than the budget evicts every other entry, never itself.
    residency.Request(2, 0, 200, 1.0f);
    EXPECT_EQ(residency.Promote(1), 1u);
    // Id 1 is evicted, and the 200 bytes left are still over budget because the newly promoted
    // entry is spared.
    EXPECT_EQ(ResidentByStamp(residency), (std::vector<std::int32_t>{2}));
    EXPECT_EQ(residency.ResidentBytes(), 200u);
}

// The result is the smaller of the limit and the number of pending entries: 0 with none waiting, 0
// for a limit of 0, and 2 for a limit of 4 with two waiting.
TEST(LodResidencyTest, PromoteCountsTakenRequests) {
    LodResidency residency;
    EXPECT_EQ(residency.Promote(4), 0u);
    residency.Request(1, 0, 1, 1.0f);
    residency.Request(2, 0, 1, 1.0f);
    EXPECT_EQ(residency.Promote(0), 0u);
    EXPECT_EQ(residency.Pending().size(), 2u);
    EXPECT_EQ(residency.Promote(4), 2u);
    EXPECT_TRUE(residency.Pending().empty());
}

TEST(LodResidencyTest, KeyPacksIdHighAndLodLow) {
    EXPECT_EQ(LodResidency::MakeKey(1, 2), (std::int64_t{1} << 32) | 2);
    EXPECT_EQ(LodResidency::MakeKey(-1, 3), static_cast<std::int64_t>(0xFFFFFFFF00000003ull));
    // The LOD must be widened as an unsigned value. Sign extension would fill the upper half with
    // ones, and (0, -1) would get the same key as (-1, -1).
    EXPECT_EQ(LodResidency::MakeKey(0, -1), static_cast<std::int64_t>(0x00000000FFFFFFFFull));
}

}  // namespace
}  // namespace kavo::scene
