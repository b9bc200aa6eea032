#pragma once

#include <string>

namespace kavo::app {

/// Where logs, saves, crash reports and the install id go. A headless engine
/// always uses "<executable dir>/Saved". A windowed one uses the user data
/// folder ("<data>/<executable stem>/Saved") when a pak is given or a ".pak"
/// lies beside the executable, since an installed game's folder may not be
/// writable.
[[nodiscard]] std::string ResolveSavedDirectory(bool headless, bool pakGiven);

}  // namespace kavo::app
