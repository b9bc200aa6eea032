#pragma once

#include <string>

namespace kavo::app {

/// Checks the pak a game starts from against its SHA-256 trailer before
/// anything is read from it. True when the trailer matches; otherwise logs
/// one error line that names the pak and the fault (damaged or altered, not
/// signed, not a readable pak) and returns false, which ends start-up.
[[nodiscard]] bool VerifyStartupPak(const std::string& path);

}  // namespace kavo::app
