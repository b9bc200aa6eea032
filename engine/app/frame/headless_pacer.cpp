#include "engine/app/frame/headless_pacer.h"

#include <cerrno>
#include <cmath>
#include <ctime>

#include "engine/core/platform/platform_time.h"

namespace kavo::app {
namespace {

void SleepUntilMonotonic(double deadline) {
    // An absolute deadline on the same clock as GetTimeSeconds, so an
    // interrupted sleep resumes without drifting.
    const double seconds = std::floor(deadline);
    timespec wake{};
    wake.tv_sec = static_cast<time_t>(seconds);
    wake.tv_nsec = static_cast<long>((deadline - seconds) * 1e9);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
    }
}

}  // namespace

const PacingClock& SystemPacingClock() {
    static const PacingClock clock{&pal::GetTimeSeconds, &SleepUntilMonotonic};
    return clock;
}

void PaceHeadlessFrame(double frameStart, double fixedDt, const PacingClock& clock) {
    const double now = clock.now();
    const double remaining = fixedDt - (now - frameStart);
    if (remaining <= 0.0) {
        return;
    }
    // One timer wake-up at the deadline itself. Waking early to yield out
    // the rest would keep an idle server's core busy for the tail of every
    // frame; the timer's own lateness is tens of microseconds.
    clock.sleepUntil(now + remaining);
}

}  // namespace kavo::app
