/*
 * Judges content paths by their text alone, without touching the file system, and rewrites
 * separators. The check accepts both separators, so its verdict is the same before and after
 * NormalizeVfsPath.
 */
#include "engine/core/files/content_path.h"

namespace kavo::core {

bool IsSafeContentPath(std::string_view path) {
    if (path.empty() || path.find('\0') != std::string_view::npos) {
        return false;
    }
    if (path[0] == '/' || path[0] == '\\') {
        return false;
    }
    // "C:..." names a drive on Windows; refuse it everywhere so content
    // behaves the same on every platform.
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
        return false;
    }
    // Number of components below the start. "a/../../b" goes 1, 0, -1 and is refused at the second
    // "..", even though "b" would descend again.
    int depth = 0;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        const std::string_view part = path.substr(start, end - start);
        if (part == "..") {
            if (--depth < 0) {
                return false;
            }
        } else if (!part.empty() && part != ".") {
            // Empty and "." parts do not count; otherwise "a//../.." would pass as 1, 2, 1, 0.
            ++depth;
        }
        start = end + 1;
    }
    return true;
}

std::string NormalizeVfsPath(std::string_view path) {
    std::string out(path);
    for (char& c : out) {
        if (c == '\\') {
            c = '/';
        }
    }
    return out;
}

}  // namespace kavo::core
