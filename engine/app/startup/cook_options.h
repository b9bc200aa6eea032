#pragma once

namespace kavo::app {

/// Reads --cook-textures and --cook-mobile-tier into the process-wide cook
/// settings. False (with an error line) when a value is invalid; an absent
/// option leaves its setting as it was.
[[nodiscard]] bool ApplyCookOptions();

}  // namespace kavo::app
