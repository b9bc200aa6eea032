#include "engine/net/transport/ring_queue.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace kavo::net {
namespace {

// Against a deque as the oracle: pushes and pops in an uneven rhythm, so the
// front wraps around the array many times and the array grows with the front
// in the middle of it, then shrinks back once a large burst has drained.
TEST(RingQueueTest, KeepsOrderAcrossWrapsGrowthAndShrinking) {
    RingQueue<std::unique_ptr<int>> ring;
    std::deque<int> oracle;
    int next = 0;
    const auto check = [&] {
        ASSERT_EQ(ring.size(), oracle.size());
        ASSERT_EQ(ring.empty(), oracle.empty());
        for (std::size_t i = 0; i < oracle.size(); ++i) {
            ASSERT_EQ(*ring[i], oracle[i]) << "index " << i;
        }
        if (!oracle.empty()) {
            EXPECT_EQ(*ring.front(), oracle.front());
            EXPECT_EQ(*ring.back(), oracle.back());
        }
    };
    // (pushes, pops) per round: steady traffic, a burst past the kept
    // capacity, its drain, and steady traffic again on the fresh array.
    const struct {
        int pushes;
        int pops;
        int rounds;
    } phases[] = {{5, 3, 20}, {3, 5, 8}, {700, 0, 1}, {7, 13, 60}, {9, 9, 30}};
    for (const auto& phase : phases) {
        for (int round = 0; round < phase.rounds; ++round) {
            for (int i = 0; i < phase.pushes; ++i) {
                ring.push_back(std::make_unique<int>(next));
                oracle.push_back(next++);
            }
            for (int i = 0; i < phase.pops && !oracle.empty(); ++i) {
                ring.pop_front();
                oracle.pop_front();
            }
            check();
        }
    }
    ring.clear();
    EXPECT_TRUE(ring.empty());
    ring.push_back(std::make_unique<int>(42));
    EXPECT_EQ(*ring.front(), 42);
}

// A popped element's resources go at once, as a deque's would, not when its
// slot is next overwritten.
TEST(RingQueueTest, PoppingReleasesTheElement) {
    RingQueue<std::shared_ptr<int>> ring;
    const auto value = std::make_shared<int>(7);
    ring.push_back(value);
    ring.push_back(std::make_shared<int>(8));
    EXPECT_EQ(value.use_count(), 2);
    ring.pop_front();
    EXPECT_EQ(value.use_count(), 1);
}

}  // namespace
}  // namespace kavo::net
