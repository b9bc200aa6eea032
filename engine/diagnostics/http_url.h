#pragma once

#include <cstdint>
#include <string>

namespace kavo::diagnostics {

/// An endpoint URL split into its parts; the fields mean something only when
/// `valid` is true.
struct ParsedHttpUrl {
    std::string scheme;      // the text before "://": "http" or "https"
    std::string host;        // as written: no lower-casing, user info kept
    std::uint16_t port = 0;  // 1..65535; 80 or 443 when the URL names none
    std::string path;        // from the first "/" after the host, query kept; "/" when absent
    bool valid = false;
};

/// Splits a user-given "http://host[:port][/path]" or https URL. Never
/// throws; anything it cannot use gives `valid` false. Bracketed IPv6 hosts
/// are refused.
[[nodiscard]] ParsedHttpUrl ParseHttpUrl(const std::string& url);

}  // namespace kavo::diagnostics
