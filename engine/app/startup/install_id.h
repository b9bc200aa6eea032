#pragma once

#include <string>
#include <string_view>

namespace kavo::app {

/// True for exactly 16 lower-case hexadecimal digits, the install id's form.
[[nodiscard]] bool IsValidInstallId(std::string_view id);

/// The installation's id: the content of "<saved>/install_id.txt" when it is
/// a valid id, else a new 16-digit lower-case hex id written there (without a
/// line end). The file is the engine's own: a link in its place is neither
/// followed nor kept, and anything that is not a valid id (empty, damaged, a
/// pipe, another file's bytes) is replaced. A failed write logs a warning
/// and still returns the new id, which then holds for this run only.
[[nodiscard]] std::string LoadOrCreateInstallId(const std::string& savedDir);

}  // namespace kavo::app
