#pragma once

#include <string_view>

namespace kavo::core {

/// The engine version text, "major.minor.patch".
[[nodiscard]] std::string_view GetEngineVersionString();

}  // namespace kavo::core
