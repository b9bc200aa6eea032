/*
 * Splits an endpoint URL into scheme, host, port and path by plain text search. ParseHttpUrl cuts
 * out the part between "://" and the next "/", then divides it at its first colon and leaves the
 * port digits to ParsePortText. Each failed check returns the result still in its default state,
 * with `valid` false.
 */
#include "engine/diagnostics/http_url.h"

#include <cstdint>
#include <string_view>

namespace kavo::diagnostics {
namespace {

// A port text read like strtol: leading white space, an optional sign, the
// digits up to the first other byte. Trailing junk is ignored on purpose
// ("8080x" is 8080), as users have always been able to write it.
bool ParsePortText(std::string_view text, std::uint16_t& port) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::int64_t value = 0;
    bool anyDigit = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        anyDigit = true;
        value = value * 10 + (text[i] - '0');
        // Tested after each digit, so the next multiplication starts from at most 2147483648 and
        // cannot overflow 64 bits.
        if (value > 0x80000000LL) {
            return false;  // beyond the 32-bit range: refused, never wrapped
        }
    }
    if (!anyDigit) {
        return false;
    }
    if (negative) {
        value = -value;
    }
    // Refuses "0", "-5" and "70000" alike. `port` is written only on success.
    if (value < 1 || value > 65535) {
        return false;
    }
    port = static_cast<std::uint16_t>(value);
    return true;
}

}  // namespace

ParsedHttpUrl ParseHttpUrl(const std::string& url) {
    ParsedHttpUrl result;
    if (url.size() < 3) {
        return result;
    }
    const std::size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos) {
        return result;
    }
    // The comparison is case-sensitive, so "HTTP" is refused.
    std::string scheme = url.substr(0, schemeEnd);
    if (scheme != "http" && scheme != "https") {
        return result;
    }
    const std::size_t authorityStart = schemeEnd + 3;
    const std::size_t slash = url.find('/', authorityStart);
    const std::string_view whole(url);
    const std::string_view authority =
        whole.substr(authorityStart, slash == std::string::npos ? std::string::npos : slash - authorityStart);
    // An IPv6 host has colons of its own, and the split at the first colon below would cut it
    // apart.
    if (authority.empty() || authority.front() == '[') {
        return result;
    }
    std::string_view host = authority;
    std::uint16_t port = scheme == "https" ? 443 : 80;
    // "h:8080" gives host "h" and port text "8080". A colon with nothing after it has no digits
    // and is refused.
    if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        if (!ParsePortText(authority.substr(colon + 1), port)) {
            return result;
        }
    }
    // Reached with an empty host for text such as ":8080".
    if (host.empty()) {
        return result;
    }
    result.scheme = std::move(scheme);
    result.host = std::string(host);
    result.port = port;
    result.path = slash == std::string::npos ? std::string("/") : url.substr(slash);
    result.valid = true;
    return result;
}

}  // namespace kavo::diagnostics
