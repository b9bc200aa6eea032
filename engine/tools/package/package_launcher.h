#pragma once

#include <string>
#include <string_view>

namespace kavo::tools {

/// `text` as one word for a POSIX shell: in single quotes, with each single
/// quote written as '\''.
[[nodiscard]] std::string ShellQuote(std::string_view text);

/// The packaged folder's launcher: a /bin/sh script (LF line ends) that
/// changes to its own folder and runs the program with the project inside
/// the pak, passing its own arguments on.
[[nodiscard]] std::string LauncherScript(std::string_view executable, std::string_view project,
                                         std::string_view pakName);

/// A desktop entry for the packaged folder: the project's name, the icon and
/// the launcher by absolute path (a relative Icon value is not valid there).
[[nodiscard]] std::string DesktopEntry(std::string_view name, std::string_view launcherPath,
                                       std::string_view iconPath);

/// Writes `text` to `path` and makes it executable (0755); false on failure.
[[nodiscard]] bool WriteExecutableScript(std::string_view path, std::string_view text);

}  // namespace kavo::tools
