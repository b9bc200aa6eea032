#include "engine/app/fixed_printf.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace kavo::app {

double ParseNumberArgument(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

std::int32_t ParseIntArgument(const std::string& text) {
    // strtoll saturates instead of overflowing, and the clamp keeps a huge
    // value a huge value rather than wrapping it into a small one.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<std::int32_t>(std::clamp<long long>(value, std::numeric_limits<std::int32_t>::min(),
                                                           std::numeric_limits<std::int32_t>::max()));
}

}  // namespace kavo::app
