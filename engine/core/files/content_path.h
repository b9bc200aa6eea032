#pragma once

#include <string>
#include <string_view>

namespace kavo::core {

/// True when a path that came from content (a pak or delta-pak entry, a scene,
/// a script, a data file) stays inside its root: not empty, not absolute (no
/// leading '/' or '\\', no drive letter), no NUL byte, and no ".." component
/// that climbs above the start. "a/../b" stays inside and is allowed.
[[nodiscard]] bool IsSafeContentPath(std::string_view path);

/// The file system's key for a path: every backslash becomes '/'. Nothing
/// else changes (no case folding, no removal of "." or "..").
[[nodiscard]] std::string NormalizeVfsPath(std::string_view path);

}  // namespace kavo::core
