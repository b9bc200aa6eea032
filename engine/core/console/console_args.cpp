#include "engine/core/console/console_args.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace kavo::core {

namespace {

// from_chars takes '-' but not '+'; users type both. A sign alone, or a sign
// followed by another sign, is no number.
std::string_view WithoutPlus(std::string_view word) {
    if (!word.empty() && word.front() == '+') {
        word.remove_prefix(1);
        if (word.empty() || word.front() == '-' || word.front() == '+') {
            return {};
        }
    }
    return word;
}

}  // namespace

std::optional<std::int64_t> ParseIntArgument(std::string_view word, std::int64_t low, std::int64_t high) {
    word = WithoutPlus(word);
    if (word.empty()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    const char* end = word.data() + word.size();
    const auto [ptr, ec] = std::from_chars(word.data(), end, value, 10);
    if (ec != std::errc() || ptr != end || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> ParseDoubleArgument(std::string_view word) {
    word = WithoutPlus(word);
    if (word.empty()) {
        return std::nullopt;
    }
    double value = 0.0;
    const char* end = word.data() + word.size();
    // The general format has no hexadecimal and no "0x" prefix; "nan" and
    // "inf" parse but are refused below.
    const auto [ptr, ec] = std::from_chars(word.data(), end, value, std::chars_format::general);
    if (ec != std::errc() || ptr != end || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<float> ParseFloatArgument(std::string_view word) {
    const std::optional<double> value = ParseDoubleArgument(word);
    if (!value || std::fabs(*value) > static_cast<double>(std::numeric_limits<float>::max())) {
        return std::nullopt;
    }
    return static_cast<float>(*value);
}

}  // namespace kavo::core
