#pragma once

#include <string_view>

namespace kavo::tools {

/// Writes the bytes to the path exactly (truncating an older file) and reads
/// the size back: true only when the file holds as many bytes as were given.
[[nodiscard]] bool WriteFileVerified(std::string_view path, std::string_view bytes);

}  // namespace kavo::tools
