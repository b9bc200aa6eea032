#pragma once

namespace kavo::core {

/// A process-wide request to stop, set from a signal handler (it only stores
/// a lock-free atomic) and read by long work: the main loop, and start-up work
/// that can take long (scene and project loading, pak mounting, table
/// loading), which checks it between entities or files and gives up cleanly.
void RequestStop();

/// True once a stop was requested; it stays set.
[[nodiscard]] bool IsStopRequested();

}  // namespace kavo::core
