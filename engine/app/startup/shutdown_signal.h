#pragma once

namespace kavo::app {

/// Routes SIGINT, SIGTERM and SIGHUP to a handler that only sets the shutdown
/// signal; the main loop turns it into a shutdown request at its next frame.
/// A second of these signals ends the process at once (exit code 128 plus
/// the signal's number), whatever the teardown is doing.
/// Installed even when the process inherited the signals as ignored or
/// blocked; one already pending is handled at once.
void InstallShutdownSignalHandlers();

/// True once a shutdown signal arrived (it stays set).
[[nodiscard]] bool IsShutdownSignalled();

/// Sets the signal as the handler would (used by tests and tools).
void RaiseShutdownSignal();

/// Marks the teardown as finished.
void SetShutdownComplete();
[[nodiscard]] bool IsShutdownComplete();

}  // namespace kavo::app
