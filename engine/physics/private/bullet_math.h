#pragma once

#include <cmath>

#include <LinearMath/btQuaternion.h>
#include <LinearMath/btVector3.h>
#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

namespace kavo::physics {

// Conversions between GLM's and Bullet's vectors and quaternions.

[[nodiscard]] inline btVector3 ToBt(const glm::vec3& v) { return btVector3(v.x, v.y, v.z); }

[[nodiscard]] inline glm::vec3 ToGlm(const btVector3& v) {
    return glm::vec3(static_cast<float>(v.x()), static_cast<float>(v.y()), static_cast<float>(v.z()));
}

[[nodiscard]] inline btQuaternion ToBt(const glm::quat& q) { return btQuaternion(q.x, q.y, q.z, q.w); }

[[nodiscard]] inline glm::quat ToGlm(const btQuaternion& q) {
    return glm::quat(static_cast<float>(q.w()), static_cast<float>(q.x()), static_cast<float>(q.y()),
                     static_cast<float>(q.z()));
}

/// The rotation normalised; a rotation of zero (or not finite) length is the identity.
[[nodiscard]] inline glm::quat NormalizedOrIdentity(const glm::quat& q) {
    const float lengthSq = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    if (!(lengthSq > 0.0f) || !std::isfinite(lengthSq)) {
        return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    }
    const float inv = 1.0f / std::sqrt(lengthSq);
    return glm::quat(q.w * inv, q.x * inv, q.y * inv, q.z * inv);
}

}  // namespace kavo::physics
