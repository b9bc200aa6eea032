#pragma once

#include <string>
#include <string_view>

namespace kavo::online {

/// The form of an id, name or value placed into a URL path segment or query
/// value: ASCII letters, digits, '-', '.', '_' and '~' are kept, every other
/// byte becomes '%' and two upper-case hexadecimal digits.
[[nodiscard]] std::string PercentEncode(std::string_view text);

}  // namespace kavo::online
