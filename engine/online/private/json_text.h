#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kavo::online {

/// The deepest nesting the online code parses: far beyond any answer or
/// file it reads, far below what a few megabytes of brackets would build.
inline constexpr int kMaxJsonDepth = 128;

/// Whether the first JSON value of `text` nests arrays and objects deeper
/// than `maxDepth`; brackets inside strings are text. One pass over the
/// bytes, ending where the first value closes (text after it is not read).
[[nodiscard]] bool JsonNestsDeeperThan(std::string_view text, int maxDepth);

/// Parses JSON text into a value, or nothing when it is not JSON: the same
/// verdict and the same value (number types included) as nlohmann's own
/// parser gives, reached several times faster for the answers a backend
/// sends. The caller bounds the nesting depth beforehand.
[[nodiscard]] std::optional<nlohmann::json> ParseJsonText(std::string_view text);

}  // namespace kavo::online
