#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kavo::online {

/// Parses JSON text into a value, or nothing when it is not JSON: the same
/// verdict and the same value (number types included) as nlohmann's own
/// parser gives, reached several times faster for the answers a backend
/// sends. The caller bounds the nesting depth beforehand.
[[nodiscard]] std::optional<nlohmann::json> ParseJsonText(std::string_view text);

}  // namespace kavo::online
