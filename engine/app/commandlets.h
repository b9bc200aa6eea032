#pragma once

namespace kavo::app {

/// The --cook=<source> run: cooks the source tree into --cook-out (default
/// "Cooked"). Returns the process exit code: 1 when an option is invalid,
/// the source is not a directory or any file failed, else 0.
[[nodiscard]] int RunCookCommandlet();

}  // namespace kavo::app
