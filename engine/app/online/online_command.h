#pragma once

#include <string>

#include "engine/core/console/console_system.h"

namespace kavo::online {
class OnlineProvider;
}

namespace kavo::app {

inline constexpr const char* kOnlineCommandHelp =
    "Drive the live online subsystem. Usage: online status | signin [uid] [name] | signout | ach.list | "
    "ach.unlock <id> | ach.progress <id> <n>";

/// The `online` console command over the published provider (null when none
/// is registered): sign-in and sign-out, the achievement sub-commands and the
/// status report. Returns the reply.
[[nodiscard]] std::string RunOnlineCommand(online::OnlineProvider* provider, const core::ConsoleArgs& args);

/// The usage error of `online` words that need no provider to judge (a
/// missing id or count, a count that is no whole number in range), or empty
/// when the words are well formed. Answered at once, without waiting for
/// the online service.
[[nodiscard]] std::string OnlineCommandUsageError(const core::ConsoleArgs& args);

}  // namespace kavo::app
