#pragma once

#include <cmath>
#include <cstdint>

namespace kavo::rhi {

/// The whole part of a float used as a particle count. Counts come from
/// effect parameters that may hold anything: NaN and negative values give 0,
/// values beyond the 32-bit range give its end, never undefined behaviour.
[[nodiscard]] inline std::uint32_t SaturatingCount(float value) {
    if (!(value > 0.0f)) {
        return 0;  // also NaN
    }
    if (value >= 4294967296.0f) {
        return 0xFFFFFFFFu;
    }
    return static_cast<std::uint32_t>(std::trunc(value));
}

}  // namespace kavo::rhi
