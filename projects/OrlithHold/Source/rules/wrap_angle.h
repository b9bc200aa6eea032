#pragma once

#include <cmath>

namespace orlith {

/// An angle in radians brought into [-pi, pi] by whole turns, in one
/// operation whatever its size: a yaw from the wire may be any finite float,
/// and subtracting turns one at a time would never finish for a large one.
/// A value that is not finite comes back not finite.
[[nodiscard]] inline float WrapAngle(float radians) {
    constexpr float kTurn = 6.28318530717959f;
    return std::remainder(radians, kTurn);
}

}  // namespace orlith
