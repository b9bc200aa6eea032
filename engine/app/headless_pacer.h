#pragma once

namespace kavo::app {

/// Waits out the rest of a fixed step that began at frameStart (seconds of
/// pal::GetTimeSeconds): sleeps on the monotonic clock until half a
/// millisecond before the end, then yields the thread until the end, so a
/// server neither burns a core nor overshoots by a scheduler quantum.
void PaceHeadlessFrame(double frameStart, double fixedDt);

}  // namespace kavo::app
