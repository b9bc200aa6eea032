#pragma once

#include <optional>
#include <string>

#include "engine/core/console/console_system.h"
#include "engine/diagnostics/crash_drain.h"

namespace kavo::diagnostics {

/// Help texts of the two crash-report commands.
inline constexpr const char* kCrashListHelp = "List pending crash reports in the dump directory.";
inline constexpr const char* kCrashDrainHelp =
    "Upload every pending crash report to <endpoint> via HTTP POST (multipart). Successful uploads delete the "
    "report. Usage: crash.drain http://host[:port]/path";

/// "crash.list": one line per pending report ("<name> [+json] [+log]"), then
/// "(<n> total)"; "crash.list: no pending reports" when there is none.
[[nodiscard]] std::string RunCrashListCommand(const core::ConsoleArgs& args);

/// "crash.drain <url>": starts uploading every pending report to the URL in
/// the background (a `CrashDrain`, which logs "crash.drain: posted <n>
/// report(s) to <url>" when it ends) and says so; with no pending report it
/// replies "crash.drain: posted 0 report(s) to <url>". A URL that is not
/// http(s), or a drain already running, gets a reply saying so. Replies are
/// at most 159 characters and show the URL without user information and
/// query. Main thread only.
[[nodiscard]] std::string RunCrashDrainCommand(const core::ConsoleArgs& args);

/// Waits for the drain the command started, if any, to end by itself.
std::optional<CrashDrain::Result> WaitForCrashDrain();

/// Stops the drain the command started, if any, and waits for it; the
/// reports it did not post stay on disk. Called at shutdown.
std::optional<CrashDrain::Result> StopCrashDrain();

}  // namespace kavo::diagnostics
