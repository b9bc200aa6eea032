#pragma once

#include <string_view>

namespace kavo::tools {

/// Writes the bytes as the whole file with the mode: to a fresh temporary
/// file renamed over the path, so the file holds all the bytes or keeps its
/// old content. During a cook or package run the write is confined to the
/// run's output (see ScopedCookOutput); a link there is refused. The cause
/// of a failure is logged and kept for TakeCookedWriteProblem.
[[nodiscard]] bool WriteFileVerified(std::string_view path, std::string_view bytes, unsigned mode = 0644);

}  // namespace kavo::tools
