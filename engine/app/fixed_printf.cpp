#include "engine/app/fixed_printf.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace kavo::app {

double ParseNumberArgument(const std::string& text) {
    return std::strtod(text.c_str(), nullptr);
}

float ParseFloatArgument(const std::string& text) {
    const double value = ParseNumberArgument(text);
    if (std::isnan(value)) {
        return 0.0f;
    }
    // Narrowing a double beyond the float range is undefined; clamp first.
    constexpr double kMax = std::numeric_limits<float>::max();
    return static_cast<float>(std::clamp(value, -kMax, kMax));
}

std::int32_t ParseIntArgument(const std::string& text) {
    // strtoll saturates instead of overflowing, and the clamp keeps a huge
    // value a huge value rather than wrapping it into a small one.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<std::int32_t>(std::clamp<long long>(value, std::numeric_limits<std::int32_t>::min(),
                                                           std::numeric_limits<std::int32_t>::max()));
}

}  // namespace kavo::app
