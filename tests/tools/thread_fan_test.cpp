// Spreading work over threads: every index or item exactly once, and the
// count told before any work starts.

#include "engine/tools/thread_fan.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace kavo::test {
namespace {

TEST(ThreadFan, EveryThreadRunsOnceAfterTheCountIsKnown) {
    for (const std::uint32_t threads : {0u, 1u, 5u}) {
        SCOPED_TRACE(threads);
        std::atomic<std::uint32_t> told{0};
        std::vector<std::atomic<int>> runs(8);
        std::atomic<int> early{0};
        tools::RunOnThreads(
            threads, [&](std::uint32_t count) { told = count; },
            [&](std::uint32_t index) {
                if (told == 0) {
                    ++early;
                }
                ++runs[index];
            });
        const std::uint32_t expected = threads == 0 ? 1 : threads;
        EXPECT_EQ(told, expected);
        EXPECT_EQ(early, 0);
        for (std::uint32_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i], i < expected ? 1 : 0) << i;
        }
    }
}

TEST(ThreadFan, ParallelForCoversEachItemOnce) {
    struct Case {
        std::uint64_t count, grain;
    };
    const Case cases[] = {{0, 4}, {1, 4}, {3, 4}, {4, 4}, {1000, 7}, {999, 1}, {50, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " by " << c.grain);
        std::vector<std::atomic<int>> seen(c.count);
        std::atomic<bool> tooLarge{false};
        tools::ParallelFor(c.count, c.grain, [&](std::uint64_t first, std::uint64_t last) {
            if (first >= last || last > c.count || last - first > (c.grain == 0 ? 1 : c.grain)) {
                tooLarge = true;
                return;
            }
            for (std::uint64_t i = first; i < last; ++i) {
                ++seen[i];
            }
        });
        EXPECT_FALSE(tooLarge);
        for (std::uint64_t i = 0; i < c.count; ++i) {
            ASSERT_EQ(seen[i], 1) << i;
        }
    }
}

}  // namespace
}  // namespace kavo::test
