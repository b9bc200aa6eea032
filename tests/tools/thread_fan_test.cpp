// Running work on several threads: every index exactly once, and the count
// told before any work starts.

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

}  // namespace
}  // namespace kavo::test
