#pragma once

namespace kavo::app {

/// Build configuration reported in the banner, telemetry and health status.
inline constexpr const char* kBuildConfig = "Shipping";
/// The platform this build runs on, as reported in the banner, telemetry and
/// health status.
inline constexpr const char* kPlatformName = "Linux x64";

}  // namespace kavo::app
