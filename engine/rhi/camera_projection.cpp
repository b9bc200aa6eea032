#include "engine/rhi/camera_projection.h"

#include <cmath>

namespace kavo::rhi {

glm::mat4 MakeCameraProjection(float fieldOfViewDegrees, float width, float height) {
    // pi / 180 as the nearest 32-bit float, so every caller gets the same bits.
    constexpr float kDegreesToRadians = static_cast<float>(3.14159265358979323846 / 180.0);
    const float f = std::tan(fieldOfViewDegrees * kDegreesToRadians * 0.5f);
    glm::mat4 projection(0.0f);
    projection[0] = glm::vec4(1.0f / (f * width / height), 0.0f, 0.0f, 0.0f);
    projection[1] = glm::vec4(0.0f, -1.0f / f, 0.0f, 0.0f);
    projection[2] = glm::vec4(0.0f, 0.0f, 1.0002f, 1.0f);
    projection[3] = glm::vec4(0.0f, 0.0f, -0.10002f, 0.0f);
    return projection;
}

}  // namespace kavo::rhi
