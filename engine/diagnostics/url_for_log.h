#pragma once

#include <string>
#include <string_view>

namespace kavo::diagnostics {

/// A URL as it may appear in the log and in replies: without the user
/// information before an "@" in its authority, and without its query and
/// fragment, which is where tokens and passwords travel
/// ("https://user:pw@host:8080/up?token=x#f" gives "https://host:8080/up").
/// Text that is no URL is treated the same way, so a malformed one that
/// holds a secret is cut as well ("user:pw@host/x?k=v" gives "host/x").
[[nodiscard]] std::string UrlForLog(std::string_view url);

}  // namespace kavo::diagnostics
