#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace kavo::gameplay {
class CameraManager;
}

namespace kavo::app {

/// The camera one rendered frame looks through.
struct FrameCamera {
    glm::vec3 position{0.0f};
    glm::mat4 view{1.0f};
    float fieldOfView = 60.0f;  // degrees
};

/// The camera rig's blended pose and field of view when its chosen entry is
/// active with a priority above 0; otherwise (also without a rig) the
/// engine's default camera at (0, 10, -15) looking down 0.3 radians along +Z.
[[nodiscard]] FrameCamera ChooseFrameCamera(const gameplay::CameraManager* rig);

}  // namespace kavo::app
