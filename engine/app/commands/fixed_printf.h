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

}  // namespace kavo::app
