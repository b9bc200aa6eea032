/*
 * Chooses the view a frame is rendered with, either from the camera rig's output or from the fixed
 * constants below. It only reads the rig, so the rig must have been updated earlier in the frame.
 */
#include "engine/app/frame/frame_camera.h"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/gameplay/camera_manager.h"

namespace kavo::app {

namespace {

// The engine's view when no rig entry above the editor camera is active.
constexpr glm::vec3 kDefaultCameraPosition{0.0f, 10.0f, -15.0f};
constexpr float kDefaultCameraYaw = 0.0f;
constexpr float kDefaultCameraPitch = 0.3f;   // radians, looking down
constexpr float kDefaultFieldOfView = 60.0f;  // degrees

}  // namespace

FrameCamera ChooseFrameCamera(const gameplay::CameraManager* rig) {
    const gameplay::CameraEntry* chosen = rig != nullptr ? rig->GetActiveCamera() : nullptr;
    FrameCamera camera;
    // The editor camera has priority 0, so it fails this test and the default view is used.
    if (chosen != nullptr && chosen->priority > 0 && chosen->active) {
        // The inverse of the camera's rigid transform.
        camera.position = rig->GetOutputPosition();
        // The conjugate equals the inverse only for a unit quaternion. The translation applies
        // first, then the rotation.
        camera.view = glm::mat4_cast(glm::conjugate(rig->GetOutputRotation())) *
                      glm::translate(glm::mat4(1.0f), -camera.position);
        camera.fieldOfView = rig->GetOutputFieldOfView();
        return camera;
    }
    camera.position = kDefaultCameraPosition;
    // Yaw 0 and pitch 0.3 give about (0, -0.296, 0.955), which is already of unit length.
    const glm::vec3 forward{std::cos(kDefaultCameraPitch) * std::sin(kDefaultCameraYaw), -std::sin(kDefaultCameraPitch),
                            std::cos(kDefaultCameraPitch) * std::cos(kDefaultCameraYaw)};
    camera.view = glm::lookAtLH(camera.position, camera.position + forward, glm::vec3(0.0f, 1.0f, 0.0f));
    camera.fieldOfView = kDefaultFieldOfView;
    return camera;
}

}  // namespace kavo::app
