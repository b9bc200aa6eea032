#pragma once

#include <cstdint>

#include "engine/diagnostics/health_snapshot.h"

namespace kavo::app {

/// The frame-time window the main loop sums between two status snapshots.
struct HealthWindow {
    double busyMsSum = 0.0;  // CPU work of the frames, milliseconds
    double busyMsMax = 0.0;
    double periodMsSum = 0.0;  // wall time between frames, milliseconds
    std::uint32_t frames = 0;
};

/// Fills the snapshot's three frame fields from the window (zeros for an
/// empty one).
void FillFrameStatistics(HealthSnapshot& snapshot, const HealthWindow& window);

}  // namespace kavo::app
