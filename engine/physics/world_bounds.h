#pragma once

#include <cmath>

#include <glm/vec3.hpp>

namespace kavo::physics {

/// How far from the world's origin anything may be placed, in metres. Single
/// precision still resolves about a millimetre this far out; beyond it every
/// body at one spot collapses onto the same float, and a pile of them makes
/// the broad phase pair everything with everything.
inline constexpr float kWorldRadius = 10000.0f;

/// The fastest a body may be launched, in metres per second. Faster bodies
/// leave the world within seconds and tunnel through everything they meet.
inline constexpr float kMaxLaunchSpeed = 1000.0f;

/// True when the point is finite and within kWorldRadius of the origin. The
/// distance is taken in double precision, so no float square overflows.
[[nodiscard]] inline bool IsInsideWorld(const glm::vec3& point) {
    const double x = point.x;
    const double y = point.y;
    const double z = point.z;
    const double radius = kWorldRadius;
    // A NaN compares false, an infinity squares to more than the radius.
    return x * x + y * y + z * z <= radius * radius;
}

/// True when the speed is finite and no faster than kMaxLaunchSpeed either
/// way.
[[nodiscard]] inline bool IsLaunchSpeedAllowed(float speed) { return std::fabs(speed) <= kMaxLaunchSpeed; }

}  // namespace kavo::physics
