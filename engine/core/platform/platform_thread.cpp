#include "engine/core/platform/platform_thread.h"

#include <pthread.h>

#include <string>

namespace kavo::pal {
namespace {

// Length of the valid UTF-8 sequence starting at `i`, or 0 when the bytes
// there are not valid UTF-8 (overlong forms, surrogates and code points above
// U+10FFFF included).
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (i + length > s.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char c = byte(i + k);
        const unsigned char lo = k == 1 ? low : 0x80;
        const unsigned char hi = k == 1 ? high : 0xBF;
        if (c < lo || c > hi) {
            return 0;
        }
    }
    return length;
}

}  // namespace

void SetCurrentThreadName(std::string_view name) {
    // Linux keeps at most 15 bytes; cut at a character boundary so the stored
    // name stays valid UTF-8. An empty or invalid name leaves the thread as is.
    constexpr std::size_t kMaxBytes = 15;
    std::size_t cut = 0;
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t length = Utf8SequenceLength(name, i);
        if (length == 0 || name[i] == '\0') {
            return;
        }
        if (i + length <= kMaxBytes) {
            cut = i + length;
        }
        i += length;
    }
    if (cut == 0) {
        return;
    }
    const std::string shortName(name.substr(0, cut));
    pthread_setname_np(pthread_self(), shortName.c_str());
}

}  // namespace kavo::pal
