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

/// A console line as it may appear in the log: every word that holds a URL
/// ("://") is shown as UrlForLog shows it, the rest as typed
/// ("crash.drain https://u:pw@host/up?token=x" gives
/// "crash.drain https://host/up"). Replies go through it too, since a
/// command may echo its argument.
[[nodiscard]] std::string CommandLineForLog(std::string_view line);

}  // namespace kavo::diagnostics
