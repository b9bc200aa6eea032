#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kavo::app {

/// A command-line number: the whole text must be a plain decimal (digits
/// only: no sign, space or suffix) within [min, max]; otherwise nothing, and
/// the caller warns and treats the option as absent.
[[nodiscard]] std::optional<std::uint64_t> ParseDecimalOption(std::string_view text, std::uint64_t min,
                                                              std::uint64_t max);

}  // namespace kavo::app
