#pragma once

#include <string>

#include "engine/core/console/console_system.h"

namespace kavo::screens {
class ScreenManager;
}

namespace kavo::app {

inline constexpr const char* kLocCommandHelp = "Localization. Usage: loc | locales | set <locale> | lookup <key>";

/// The `loc` console command over the process-wide localization: set the
/// active locale to one a registered table holds (the top screen of
/// `screens`, when there is one, is entered again to rebuild its texts; any
/// other locale is refused and changes nothing), look a key up, list the
/// locales, or show the status listing. Returns the reply.
[[nodiscard]] std::string RunLocCommand(screens::ScreenManager* screens, const core::ConsoleArgs& args);

}  // namespace kavo::app
