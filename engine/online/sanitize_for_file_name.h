#pragma once

#include <string>
#include <string_view>

namespace kavo::online {

/// The file-name form of a user id or a cloud slot name: one output byte per
/// input byte, ASCII letters, digits, '-', '.' and '_' kept and every other
/// byte (separators, spaces, non-ASCII) turned into '_'. An empty input gives
/// "_", and a result made only of dots has each dot replaced by '_', so no id
/// can name its own folder or the one above it.
[[nodiscard]] std::string SanitizeForFileName(std::string_view id);

}  // namespace kavo::online
