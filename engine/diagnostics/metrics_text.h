#pragma once

#include <string>

#include "engine/diagnostics/health_snapshot.h"

namespace kavo::app {

/// The "/metrics" text in the Prometheus text exposition format 0.0.4. The
/// network families appear only when networking is enabled, the per-peer ping
/// only with at least one peer. A pure function of its arguments; safe on any
/// thread.
[[nodiscard]] std::string BuildMetricsText(const HealthSnapshot& snapshot, double now);

}  // namespace kavo::app
