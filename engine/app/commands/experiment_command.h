#pragma once

#include <string>

#include "engine/core/console/console_system.h"

namespace kavo::online {
class Experiments;
}

namespace kavo::app {

inline constexpr const char* kExperimentCommandHelp =
    "A/B experiments. Usage: experiment | variant <name> | assign <name> <uid>";

/// The `experiment` console command over a registry: the current uid's
/// variant of one experiment, the variant any uid would get (nothing is
/// stored), or the status listing. Returns the reply.
[[nodiscard]] std::string RunExperimentCommand(const online::Experiments& experiments, const core::ConsoleArgs& args);

}  // namespace kavo::app
