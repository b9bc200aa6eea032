#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <lua.hpp>

namespace kavo::scripting {

/// Lines of kavo.log and print one script may show per call into it (a
/// callback runs once per fixed step) and per second, and all scripts
/// together per second.
inline constexpr std::uint32_t kLogLinesPerCall = 32;
inline constexpr std::uint32_t kScriptLogLinesPerSecond = 96;
inline constexpr std::uint32_t kLogLinesPerSecond = 240;
/// Of each second's lines, this many are kept for quiet scripts: those that
/// have shown fewer than kQuietScriptLines lines in that second. A flooding
/// script cannot take them, so the others' lines still get through.
inline constexpr std::uint32_t kLogLinesKeptForQuietScripts = 48;
inline constexpr std::uint32_t kQuietScriptLines = 8;
/// Script error lines (a callback's or a start's error, a menu callback's)
/// shown per second, all scripts together.
inline constexpr std::uint32_t kErrorLinesPerSecond = 64;
/// Bytes of a script's text one shown line repeats; the rest is cut.
inline constexpr std::size_t kShownLineBytes = 1024;

/// The text as one log line may show it: control bytes (but tab) as "\xNN",
/// and past `maxBytes` bytes of it cut on a character boundary with
/// " [cut: N more bytes]"; `more` counts bytes of the text already left out.
std::string ShownText(std::string_view text, std::size_t maxBytes = kShownLineBytes, std::size_t more = 0);

/// Shows a line of kavo.log or print ("[Lua] text", cut and escaped) for the
/// script running now, when the allowances above leave room; else counts it
/// dropped. A second with dropped lines is followed by one line saying how
/// many.
void LogScriptLine(lua_State* state, std::string_view text, std::size_t more = 0);

/// Logs one script error line ("Scripting", error level), cut and escaped,
/// within kErrorLinesPerSecond; the rest counted dropped as above.
void ReportErrorLine(std::string_view line);

/// Logs how many lines were dropped and not yet told, and starts the
/// allowances anew (the engine shutting down).
void FlushScriptLogDrops();

}  // namespace kavo::scripting
