#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavo::online {

/// The form of an id, name or value placed into a URL path segment or query
/// value: ASCII letters, digits, '-', '.', '_' and '~' are kept, every other
/// byte becomes '%' and two upper-case hexadecimal digits.
[[nodiscard]] std::string PercentEncode(std::string_view text);

/// An id as one URL path segment (`PercentEncode`d), or nothing for an id
/// that cannot name a resource there: the empty id, which would name the
/// collection itself, and "." and "..", which URL normalisation (in clients,
/// proxies and servers alike, percent-encoded or not) turns into the
/// collection or its parent.
[[nodiscard]] std::optional<std::string> EncodePathSegment(std::string_view id);

}  // namespace kavo::online
