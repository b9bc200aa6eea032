#pragma once

#include <string>

#include "engine/diagnostics/health_snapshot.h"

namespace kavo::app {

/// The "/status" document: one JSON object with sorted keys, indented by two
/// spaces, without a trailing newline. `now` is on the pal::GetTimeSeconds
/// clock. A pure function of its arguments; safe on any thread.
[[nodiscard]] std::string BuildStatusJson(const HealthSnapshot& snapshot, double now);

}  // namespace kavo::app
