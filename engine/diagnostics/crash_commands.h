#pragma once

#include <string>

#include "engine/core/console/console_system.h"

namespace kavo::diagnostics {

/// Help texts of the two crash-report commands.
inline constexpr const char* kCrashListHelp = "List pending crash reports in the dump directory.";
inline constexpr const char* kCrashDrainHelp =
    "Upload every pending crash report to <endpoint> via HTTP POST (multipart). Successful uploads delete the "
    "report. Usage: crash.drain http://host[:port]/path";

/// "crash.list": one line per pending report ("<name> [+json] [+log]"), then
/// "(<n> total)"; "crash.list: no pending reports" when there is none.
[[nodiscard]] std::string RunCrashListCommand(const core::ConsoleArgs& args);

/// "crash.drain <url>": uploads every pending report to the URL and replies
/// "crash.drain: posted <n> report(s) to <url>" (at most 159 characters).
[[nodiscard]] std::string RunCrashDrainCommand(const core::ConsoleArgs& args);

}  // namespace kavo::diagnostics
