/*
 * Stretches a frame to its fixed step in two stages, a coarse kernel sleep and then a yield loop
 * that checks the clock, and returns at once when the frame has already used up its step.
 */
#include "engine/app/headless_pacer.h"

#include <sched.h>

#include <cerrno>
#include <cmath>
#include <ctime>

#include "engine/core/platform/platform_time.h"

namespace kavo::app {

void PaceHeadlessFrame(double frameStart, double fixedDt) {
    const double now = pal::GetTimeSeconds();
    const double remaining = fixedDt - (now - frameStart);
    if (remaining <= 0.0) {
        return;
    }
    const double target = now + remaining;
    // With a 16 ms step and 10 ms used, 6 ms remain: 5.5 ms are slept and the rest is spent
    // yielding.
    const double sleep = remaining - 0.0005;
    if (sleep > 0.0) {
        // An absolute deadline on the same clock as GetTimeSeconds, so an
        // interrupted sleep resumes without drifting.
        const double wake = now + sleep;
        timespec deadline{};
        deadline.tv_sec = static_cast<time_t>(std::floor(wake));
        deadline.tv_nsec = static_cast<long>((wake - std::floor(wake)) * 1e9);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
        }
    }
    while (pal::GetTimeSeconds() < target) {
        sched_yield();
    }
}

}  // namespace kavo::app
