// Headless pacing: what it asks of its clock, read on a clock the test
// drives, and that the engine's own sleep never ends before its deadline.

#include "engine/app/frame/headless_pacer.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/platform/platform_time.h"

namespace kavo::app {
namespace {

// A clock that moves only by the sleeps asked of it and by a small tick per
// reading (so a loop that waits by reading it ends, and is counted).
struct DrivenClock {
    double time = 0.0;
    int readings = 0;
    std::vector<double> sleeps;
    PacingClock clock{[this] {
                          ++readings;
                          const double now = time;
                          time += 1e-5;
                          return now;
                      },
                      [this](double deadline) {
                          sleeps.push_back(deadline);
                          time = deadline > time ? deadline : time;
                      }};
};

// One sleep to the step's end and one reading of the clock: nothing spins
// out the last part of the step. A frame that used its step waits not at all.
TEST(HeadlessPacerTest, OneSleepToTheEndOfTheStepAndNoSpinning) {
    constexpr double kStep = 1.0 / 60.0;
    const struct {
        double busy;  // seconds of the step already used
        bool sleeps;
    } cases[] = {{0.0, true}, {0.004, true}, {kStep - 0.0001, true}, {kStep + 1e-6, false}, {0.05, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.busy);
        DrivenClock driven;
        driven.time = 100.0 + c.busy;
        PaceHeadlessFrame(100.0, kStep, driven.clock);
        EXPECT_EQ(driven.readings, 1);
        if (c.sleeps) {
            EXPECT_EQ(driven.sleeps, std::vector<double>{100.0 + kStep});
        } else {
            EXPECT_TRUE(driven.sleeps.empty());
        }
    }
}

// The engine's sleep returns at or after its deadline on the clock the
// frames are timed with, and at once for a deadline already past.
TEST(HeadlessPacerTest, TheSystemSleepReachesItsDeadline) {
    const PacingClock& system = SystemPacingClock();
    for (const double ahead : {-1.0, 0.0, 0.0003, 0.002}) {
        const double deadline = pal::GetTimeSeconds() + ahead;
        system.sleepUntil(deadline);
        EXPECT_GE(pal::GetTimeSeconds(), deadline) << ahead;
    }
}

}  // namespace
}  // namespace kavo::app
