/*
 * Reduces summed frame times to per-frame averages and a peak: 50 ms over 4 frames averages 12.5
 * ms.
 */
#include "engine/app/online/health_window.h"

namespace kavo::app {

void FillFrameStatistics(HealthSnapshot& snapshot, const HealthWindow& window) {
    // Returning early keeps a zero frame count out of the divisions.
    if (window.frames == 0) {
        snapshot.frameBusyMsAvg = 0.0;
        snapshot.frameBusyMsMax = 0.0;
        snapshot.framePeriodMsAvg = 0.0;
        return;
    }
    snapshot.frameBusyMsAvg = window.busyMsSum / window.frames;
    snapshot.frameBusyMsMax = window.busyMsMax;
    snapshot.framePeriodMsAvg = window.periodMsSum / window.frames;
}

}  // namespace kavo::app
