#pragma once

#include <functional>

namespace kavo::app {

/// What headless pacing reads and how it waits, in seconds of one clock.
struct PacingClock {
    std::function<double()> now;
    /// Returns once the clock has reached the deadline.
    std::function<void(double deadline)> sleepUntil;
};

/// The engine's clock: `pal::GetTimeSeconds` (the monotonic clock) and an
/// absolute sleep on that clock that resumes after a signal.
[[nodiscard]] const PacingClock& SystemPacingClock();

/// Waits out the rest of a fixed step that began at frameStart: one sleep to
/// the step's end on the clock, so an idle server costs no CPU between its
/// frames. A frame that used up its step does not wait.
void PaceHeadlessFrame(double frameStart, double fixedDt, const PacingClock& clock = SystemPacingClock());

}  // namespace kavo::app
