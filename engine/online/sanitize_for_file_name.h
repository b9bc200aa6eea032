#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kavo::online {

/// The longest name `SanitizeForFileName` gives: with a store's suffixes and
/// a writer's temporary suffix the file name stays well inside the 255 bytes
/// a folder entry may hold.
inline constexpr std::size_t kMaxIdFileNameBytes = 160;

/// The file-name form of a user id or a cloud slot name, one to one so that
/// ids that differ never share a file: ASCII letters, digits, '-', '.' and
/// '_' are kept (a name made only of them keeps the name it always had) and
/// every other byte, '%' included, becomes '%' and two upper-case hex digits.
/// A name made only of dots has its dots escaped too, so no id names its own
/// folder or the one above it; the empty id gives "%". A form longer than
/// `maxBytes` (at least 80) is cut at an escape boundary and ends in "%%"
/// and the SHA-256 of the id in hex: no form that fits contains "%%".
/// `std::string::npos` keeps every form whole, for callers that refuse
/// long names themselves.
[[nodiscard]] std::string SanitizeForFileName(std::string_view id, std::size_t maxBytes = kMaxIdFileNameBytes);

}  // namespace kavo::online
