#include "engine/diagnostics/url_for_log.h"

#include <algorithm>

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

std::string CommandLineForLog(std::string_view line) {
    // Words end at white space, as the console splits them; each separator
    // is copied as it stands, so the line keeps its spacing and line breaks.
    std::string out;
    out.reserve(line.size());
    std::size_t start = 0;
    while (start < line.size()) {
        const std::size_t end = std::min(line.find_first_of(" \t\n\v\f\r", start), line.size());
        const std::string_view word = line.substr(start, end - start);
        if (word.find("://") != std::string_view::npos) {
            out += UrlForLog(word);
        } else {
            out += word;
        }
        if (end < line.size()) {
            out += line[end];
        }
        start = end + 1;
    }
    return out;
}

}  // namespace kavo::diagnostics
