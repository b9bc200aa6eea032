#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace kavo::app {

/// printf-style text in a buffer of `Size` bytes, cut where the buffer ends
/// (at most Size - 1 characters), the way the engine's fixed-size replies are
/// bounded.
template <std::size_t Size, typename... Args>
[[nodiscard]] std::string FormatFixed(const char* format, Args... args) {
    char text[Size] = {};
    const int written = std::snprintf(text, Size, format, args...);
    return written < 0 ? std::string() : std::string(text);
}

/// A number argument as the C library reads decimal text: leading white space
/// skipped, the longest valid prefix taken, 0 when there is none.
[[nodiscard]] double ParseNumberArgument(const std::string& text);

/// A number argument read as ParseNumberArgument does and narrowed to single
/// precision: a value that is no number ("nan") reads as 0, and one beyond
/// the float range as the largest float of its sign.
[[nodiscard]] float ParseFloatArgument(const std::string& text);

/// A decimal integer argument as the C library reads it, saturated to the
/// 32-bit range (text that is no number gives 0).
[[nodiscard]] std::int32_t ParseIntArgument(const std::string& text);

}  // namespace kavo::app
