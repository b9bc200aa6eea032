#pragma once

#include <string>

namespace kavo::app {

/// The installation's id: the content of "<saved>/install_id.txt" when it is
/// not empty, else a new 16-digit lower-case hex id written there (without a
/// line end). A failed write still returns the new id.
[[nodiscard]] std::string LoadOrCreateInstallId(const std::string& savedDir);

}  // namespace kavo::app
