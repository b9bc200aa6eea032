#pragma once

#include <string_view>

namespace kavo::scripting {

/// True for the console commands kavo.exec runs: the renderer's look and
/// quality settings, the cinematic player and the frame rate read-out. Every
/// other command (files, paths, content mounting, saves, the network, crash
/// reports, world edits, test scenes) stays the console's: a content script
/// reaches the world through `kavo` alone.
[[nodiscard]] bool IsScriptConsoleCommand(std::string_view name);

/// The command a console line names: its first word, split at white space
/// as the console splits it.
[[nodiscard]] std::string_view ConsoleCommandName(std::string_view line);

}  // namespace kavo::scripting
