/*
 * Checks simulated loss, latency and jitter against a second copy of the random generator.
 * Reference starts from the same state as a new SimulatedConditions, so the tests can predict each
 * drop and due time as long as they draw in the same order: one U per datagram for loss, then one
 * V for jitter when it is held. Time is passed in as seconds, so no test has to wait.
 */
#include "engine/net/transport/simulated_conditions.h"

#include <gtest/gtest.h>

namespace kavo::net {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The generator's draws, computed independently.
struct Reference {
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    std::uint64_t Next() {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x >> 11;
    }
    // Next leaves 53 bits, so dividing by 2^53 gives a value from 0 up to but not including 1.
    double U() { return static_cast<double>(Next()) / 9007199254740992.0; }
    // Dividing by 2^52 gives 0 to just under 2, so the result runs from -1 up to but not including
    // 1.
    double V() { return static_cast<double>(Next()) / 4503599627370496.0 - 1.0; }
};

TEST(SimulatedConditionsTest, LossIsClampedAndDropsEveryDatagramAtOne) {
    SimulatedConditions conditions;
    // 1.5 is clamped to 1, and since the loss draws stay below 1, none of them can let a datagram
    // through.
    conditions.Set(1.5f, 0.0f, 0.0f);
    EXPECT_EQ(conditions.GetLoss(), 1.0f);
    EXPECT_TRUE(conditions.IsActive());
    for (int i = 0; i < 100; ++i) {
        Bytes datagram = {1, 2, 3};
        EXPECT_EQ(conditions.Apply(0.0, 1, 2, datagram), SimulatedConditions::Verdict::Dropped);
    }
    EXPECT_EQ(conditions.GetDrops(), 100u);
    EXPECT_EQ(conditions.GetHeldCount(), 0u);
}

TEST(SimulatedConditionsTest, DrawsFollowTheFixedSeedGenerator) {
    SimulatedConditions conditions;
    conditions.Set(0.5f, 0.0f, 0.0f);
    Reference reference;
    for (int i = 0; i < 200; ++i) {
        Bytes datagram = {1};
        const bool drop = 0.5 > reference.U();
        EXPECT_EQ(conditions.Apply(0.0, 1, 2, datagram),
                  drop ? SimulatedConditions::Verdict::Dropped : SimulatedConditions::Verdict::SendNow);
    }
}

TEST(SimulatedConditionsTest, LatencyHoldsDatagramsUntilTheirDueTime) {
    SimulatedConditions conditions;
    conditions.Set(0.0f, 100.0f, 30.0f);
    EXPECT_DOUBLE_EQ(conditions.GetLatency(), 0.1);
    Reference reference;
    std::vector<double> due;
    for (std::uint8_t i = 0; i < 50; ++i) {
        Bytes datagram = {i};
        // The loss draw is used up even at zero loss; leaving it out here would shift every later
        // jitter value.
        reference.U();
        due.push_back(0.1 + reference.V() * 0.03);
        EXPECT_EQ(conditions.Apply(0.0, 7, 8, datagram), SimulatedConditions::Verdict::Held);
        EXPECT_GE(due.back(), 0.07);
        EXPECT_LT(due.back(), 0.13);
    }
    EXPECT_EQ(conditions.GetHeldCount(), 50u);
    std::vector<std::uint8_t> released;
    conditions.ReleaseDue(0.069, [&](const DelayedDatagram& d) { released.push_back(d.datagram[0]); });
    EXPECT_TRUE(released.empty());
    conditions.ReleaseDue(0.1, [&](const DelayedDatagram& d) {
        EXPECT_LE(due[d.datagram[0]], 0.1);
        EXPECT_EQ(d.address, 7u);
        EXPECT_EQ(d.port, 8);
        released.push_back(d.datagram[0]);
    });
    // The bound is inclusive: a datagram due exactly at the given time is released.
    const auto early = static_cast<std::size_t>(std::count_if(due.begin(), due.end(), [](double t) { return t <= 0.1; }));
    EXPECT_EQ(released.size(), early);
    EXPECT_EQ(conditions.GetHeldCount(), 50u - early);
    EXPECT_EQ(conditions.TakeAll().size(), 50u - early);
    EXPECT_EQ(conditions.GetHeldCount(), 0u);
}

TEST(SimulatedConditionsTest, JitterAloneOrNegativeValuesChangeNothing) {
    SimulatedConditions conditions;
    // Jitter only varies a latency, so 50 ms of it on zero latency leaves the conditions inactive.
    conditions.Set(0.0f, 0.0f, 50.0f);
    EXPECT_FALSE(conditions.IsActive());
    conditions.Set(-0.5f, -100.0f, -5.0f);
    EXPECT_FALSE(conditions.IsActive());
    EXPECT_EQ(conditions.GetLoss(), 0.0f);
    EXPECT_EQ(conditions.GetLatency(), 0.0);
    EXPECT_EQ(conditions.GetJitter(), 0.0);
}

}  // namespace
}  // namespace kavo::net
