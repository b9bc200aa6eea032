#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kavo::core {

// Number readers shared by every console command. A number is the whole word:
// an optional sign ('+' or '-') and decimal digits, with a fraction and an
// exponent for the real readers. Anything else ("abc", "1.9" for an integer,
// "5x", "", " 5", "nan", "inf", a value beyond the type) reads as nothing, so
// a command answers with its usage and changes nothing instead of acting on a
// number the user never typed.

/// A whole-word integer within [low, high] (both inclusive).
[[nodiscard]] std::optional<std::int64_t> ParseIntArgument(std::string_view word,
                                                           std::int64_t low = INT64_MIN,
                                                           std::int64_t high = INT64_MAX);

/// A whole-word finite number that fits a float (values below the smallest
/// normal float keep their nearest float, down to 0).
[[nodiscard]] std::optional<float> ParseFloatArgument(std::string_view word);

/// A whole-word finite double.
[[nodiscard]] std::optional<double> ParseDoubleArgument(std::string_view word);

}  // namespace kavo::core
