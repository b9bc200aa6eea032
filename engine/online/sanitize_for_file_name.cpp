#include "engine/online/sanitize_for_file_name.h"

namespace kavo::online {

std::string SanitizeForFileName(std::string_view id) {
    if (id.empty()) {
        return "_";
    }
    std::string out(id);
    bool onlyDots = true;
    for (char& c : out) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_';
        if (!keep) {
            c = '_';
        }
        onlyDots = onlyDots && c == '.';
    }
    if (onlyDots) {
        // "." and ".." are the folder itself and its parent.
        out.assign(out.size(), '_');
    }
    return out;
}

}  // namespace kavo::online
