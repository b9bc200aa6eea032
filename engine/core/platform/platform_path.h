#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavo::pal {

/// Full path of the running executable; empty when it cannot be read.
[[nodiscard]] std::string GetExecutablePath();

/// Directory of the running executable; "." when it cannot be read.
[[nodiscard]] std::string GetExecutableDir();

/// Everything before the path's last run of separators ('/' and '\\' both
/// count): "a/b//c" gives "a/b", "/c" gives "/", a bare name gives empty.
/// Text only; the file system is not asked.
[[nodiscard]] std::string_view ParentDirectory(std::string_view path);

/// The user's data folder ($XDG_DATA_HOME, else ~/.local/share) joined with
/// the name and created when missing; the name alone when no folder is known.
[[nodiscard]] std::string GetUserDataDir(std::string_view name);

/// As GetUserDataDir, but nothing when no user data folder is known (neither
/// an absolute XDG_DATA_HOME nor HOME is set), for callers that must not fall
/// back to the working folder.
[[nodiscard]] std::optional<std::string> FindUserDataDir(std::string_view name);

}  // namespace kavo::pal
