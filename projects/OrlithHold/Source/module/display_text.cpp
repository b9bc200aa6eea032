#include "projects/OrlithHold/Source/module/display_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace orlith {

namespace {

// Longer clocks than this are not a match anyone plays; the cap keeps the
// integer conversion defined for any float.
constexpr float kLongestClock = 1.0e9f;

}  // namespace

std::string FormatClock(float seconds) {
    // A clock that is not a number (a peer's or a broken match's) shows none left.
    const float clamped = std::isfinite(seconds) ? std::clamp(seconds, 0.0f, kLongestClock) : 0.0f;
    const long long s = static_cast<long long>(std::ceil(clamped));
    char text[32];
    std::snprintf(text, sizeof(text), "%lld:%02lld", s / 60, s % 60);
    return text;
}

glm::vec3 SrgbToLinear(const glm::vec3& colour) {
    glm::vec3 linear;
    for (int i = 0; i < 3; ++i) {
        linear[i] = std::pow(std::clamp(colour[i], 0.0f, 1.0f), 2.2f);
    }
    return linear;
}

}  // namespace orlith
