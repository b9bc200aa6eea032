#pragma once

#include <atomic>

namespace kavo::online {

/// Raised at shutdown so that the request the online worker is running ends
/// soon: a backend request stops waiting for its answer and a store stops
/// waiting for another process's lock. Lowered again when the subsystem
/// starts.
[[nodiscard]] std::atomic<bool>& OnlineStopFlag();

/// Whether shutdown has asked online requests to stop.
[[nodiscard]] bool OnlineStopRequested();

}  // namespace kavo::online
