#pragma once

#include <string>

#include "engine/core/console/console_system.h"

namespace kavo::core {
class DataTableRegistry;
}

namespace kavo::app {

inline constexpr const char* kDataTableCommandHelp =
    "Inspect runtime data tables. Usage: datatable | dump <name> | get <name> <row> <col>";

/// The `datatable` console command over a registry: dump a table's columns
/// and row keys, show one cell, or list the tables. Returns the reply.
[[nodiscard]] std::string RunDataTableCommand(const core::DataTableRegistry& tables, const core::ConsoleArgs& args);

}  // namespace kavo::app
