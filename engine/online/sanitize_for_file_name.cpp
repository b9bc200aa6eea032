/*
 * Escapes an id byte by byte into a file name, noting on the way the last point where the result
 * could be cut, and replaces an overlong tail with a hash.
 */
#include "engine/online/sanitize_for_file_name.h"

#include "engine/core/hashing/sha256.h"

namespace kavo::online {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";
constexpr std::size_t kHashHexBytes = 64;

bool Keeps(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

}  // namespace

std::string SanitizeForFileName(std::string_view id, std::size_t maxBytes) {
    if (id.empty()) {
        return "%";  // no other id's form is a lone '%'
    }
    const bool onlyDots = id.find_first_not_of('.') == std::string_view::npos;
    std::string out;
    out.reserve(id.size());
    // Where the form may be cut without splitting an escape.
    std::size_t cut = 0;
    // Space left for "%%" and the hash: a limit of 160 leaves 160 - 2 - 64 = 94. A limit below 66
    // would wrap around.
    const std::size_t room = maxBytes == std::string::npos ? maxBytes : maxBytes - 2 - kHashHexBytes;
    for (const char c : id) {
        if (Keeps(c) && !onlyDots) {
            out.push_back(c);
        } else {
            // A plain char may be negative, and its shifted value would then index outside kHex.
            const auto byte = static_cast<unsigned char>(c);
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0xF]);
        }
        if (out.size() <= room) {
            cut = out.size();
        }
    }
    if (out.size() <= maxBytes) {
        return out;
    }
    // Hashes the whole id, so long ids with the same kept beginning still get different names.
    const std::string hash = core::Sha256ToHex(core::Sha256(id.data(), id.size()));
    out.resize(cut);
    out += "%%";
    out += hash;
    return out;
}

}  // namespace kavo::online
