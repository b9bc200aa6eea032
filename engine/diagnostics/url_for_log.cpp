#include "engine/diagnostics/url_for_log.h"

namespace kavo::diagnostics {

std::string UrlForLog(std::string_view url) {
    // The query starts at the first "?" and the fragment at the first "#",
    // wherever they stand: before the path too ("http://h?token=x").
    const std::string_view head = url.substr(0, url.find_first_of("?#"));
    const std::size_t scheme = head.find("://");
    const std::size_t authorityStart = scheme == std::string_view::npos ? 0 : scheme + 3;
    std::size_t authorityEnd = head.find('/', authorityStart);
    if (authorityEnd == std::string_view::npos) {
        authorityEnd = head.size();
    }
    // User information ends at the last "@" of the authority (a password may
    // hold an "@" of its own).
    const std::string_view authority = head.substr(authorityStart, authorityEnd - authorityStart);
    const std::size_t at = authority.rfind('@');
    std::string out(head.substr(0, authorityStart));
    out += at == std::string_view::npos ? authority : authority.substr(at + 1);
    out += head.substr(authorityEnd);
    return out;
}

}  // namespace kavo::diagnostics
