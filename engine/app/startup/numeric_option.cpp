/*
 * Parses decimal option text to a bounded number, or to nothing.
 */
#include "engine/app/startup/numeric_option.h"

#include <charconv>

namespace kavo::app {

std::optional<std::uint64_t> ParseDecimalOption(std::string_view text, std::uint64_t min, std::uint64_t max) {
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return std::nullopt;  // from_chars would accept a leading '-'
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first non-digit, so "12a" leaves end short of the text; a value
    // beyond 64 bits sets error.
    if (error != std::errc() || end != text.data() + text.size() || value < min || value > max) {
        return std::nullopt;
    }
    return value;
}

}  // namespace kavo::app
