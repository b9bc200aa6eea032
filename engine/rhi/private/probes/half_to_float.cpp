/*
 * Rebuilds a half's sign, exponent and mantissa as float bits, using integer shifts alone.
 */
#include "engine/rhi/private/probes/half_to_float.h"

#include <bit>

namespace kavo::rhi {

float HalfToFloat(std::uint16_t half) {
    const std::uint32_t sign = static_cast<std::uint32_t>(half >> 15) & 1u;
    const std::uint32_t exponent = static_cast<std::uint32_t>(half >> 10) & 0x1Fu;
    const std::uint32_t mantissa = static_cast<std::uint32_t>(half) & 0x3FFu;
    std::uint32_t bits = sign << 31;
    if (exponent == 31) {
        bits |= 0x7F7FFFFFu;  // largest finite float
    } else if (exponent != 0) {
        // Rebias from 15 to 127 and widen 10 mantissa bits to 23: 0x3C00 has exponent 15, which
        // becomes 127, giving 1.0.
        bits |= ((exponent + 112u) << 23) | (mantissa << 13);
    }
    return std::bit_cast<float>(bits);
}

}  // namespace kavo::rhi
