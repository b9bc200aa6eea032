#pragma once

#include <cstddef>
#include <string>

#include "engine/diagnostics/crash_info.h"

namespace kavo::diagnostics {

/// A string as the inside of a JSON string, byte by byte: tab, line feed,
/// carriage return, the double quote and the backslash become two-character
/// escapes, other bytes below 0x20 become "\u00xx"; every other byte
/// (0x7F and bytes of 0x80 and above included) is copied unchanged.
[[nodiscard]] std::string EscapeJsonString(const std::string& text);

/// The six lines of a crash report's ".log" into `out`. Allocates nothing
/// (the crash handler calls it). Returns the length, 0 when it did not fit.
[[nodiscard]] std::size_t FormatCrashLog(const CrashInfo& info, char* out, std::size_t capacity);

/// The one-line ".json" record of a crash report, its members in their fixed
/// order, into `out` without a line end. Allocates nothing. Returns the
/// length, 0 when it did not fit.
[[nodiscard]] std::size_t FormatCrashJson(const CrashInfo& info, char* out, std::size_t capacity);

}  // namespace kavo::diagnostics
