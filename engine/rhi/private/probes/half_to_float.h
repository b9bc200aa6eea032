#pragma once

#include <cstdint>

namespace kavo::rhi {

/// Widens an IEEE half float for the probe face dump. A zero exponent gives
/// a zero of the same sign (subnormal halves are flushed); the all-ones
/// exponent (infinities and NaNs) gives the largest finite float of that
/// sign, so the tone map downstream always sees a finite number.
[[nodiscard]] float HalfToFloat(std::uint16_t half);

}  // namespace kavo::rhi
