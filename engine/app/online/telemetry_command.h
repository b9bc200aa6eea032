#pragma once

#include <string>

#include "engine/core/console/console_system.h"

namespace kavo::app {

inline constexpr const char* kTelemetryCommandHelp =
    "Telemetry. Usage: telemetry | enable | disable | event <name> [category] | flush";

/// The `telemetry` console command: status, enable and disable (persisted in
/// the consent file under `savedDir`), a manual event, and a flush to the
/// events file. Returns the reply.
[[nodiscard]] std::string RunTelemetryCommand(const std::string& savedDir, const core::ConsoleArgs& args);

}  // namespace kavo::app
