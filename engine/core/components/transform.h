#pragma once

#include <type_traits>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace kavo {

/// Placement of an entity: scale first, then rotation, then translation.
struct Transform {
    glm::vec3 position{0.0f, 0.0f, 0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};  // GLM's constructor takes w first: identity (0, 0, 0, 1)
    glm::vec3 scale{1.0f, 1.0f, 1.0f};

    /// T(position) * R(rotation) * S(scale), column-major, for column vectors.
    /// The quaternion is used as stored, without normalising: a zero
    /// quaternion gives an identity rotation part.
    [[nodiscard]] glm::mat4 GetLocalMatrix() const {
        const float x = rotation.x;
        const float y = rotation.y;
        const float z = rotation.z;
        const float w = rotation.w;
        glm::mat4 m(1.0f);
        m[0] = glm::vec4(1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + w * z), 2.0f * (x * z - w * y), 0.0f) * scale.x;
        m[1] = glm::vec4(2.0f * (x * y - w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + w * x), 0.0f) * scale.y;
        m[2] = glm::vec4(2.0f * (x * z + w * y), 2.0f * (y * z - w * x), 1.0f - 2.0f * (x * x + y * y), 0.0f) * scale.z;
        m[3] = glm::vec4(position, 1.0f);
        return m;
    }
};

static_assert(std::is_trivially_copyable_v<Transform>);

}  // namespace kavo
