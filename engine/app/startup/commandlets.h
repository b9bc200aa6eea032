#pragma once

namespace kavo::app {

/// The --cook=<source> run: cooks the source tree into --cook-out (default
/// "Cooked"). Returns the process exit code: 1 when an option is invalid,
/// the source is not a directory or any file failed, else 0.
[[nodiscard]] int RunCookCommandlet();

/// The --package=<project> run (see tools::RunPackageCommandlet) with --out
/// and --exe-name; `firstArgument` is the program's argv[0] (may be null).
/// Returns the process exit code.
[[nodiscard]] int RunPackageMode(const char* firstArgument);

}  // namespace kavo::app
