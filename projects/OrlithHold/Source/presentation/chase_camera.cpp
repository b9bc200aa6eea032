#include "projects/OrlithHold/Source/presentation/chase_camera.h"

#include <algorithm>
#include <cmath>


#include "engine/gameplay/camera_entry.h"
#include "engine/gameplay/camera_manager.h"
#include "projects/OrlithHold/Source/rules/wrap_angle.h"

namespace orlith {

namespace {

// The camera looks at the unit's chest, not its feet.
constexpr float kFocusLift = 0.9f;
// Radians of turn per pixel of mouse motion at sensitivity 1.
constexpr float kRadiansPerPixel = 0.003f;

}  // namespace

std::int32_t AddChaseCamera(kavo::gameplay::CameraManager& cameras) {
    kavo::gameplay::CameraEntry entry;
    entry.name = kChaseCameraName;
    entry.priority = kChaseCameraPriority;
    entry.active = true;
    entry.fieldOfView = kChaseCameraFieldOfView;
    return static_cast<std::int32_t>(cameras.AddCamera(entry));
}

ChasePose PlaceChaseCamera(const glm::vec3& focus, float yaw, float pitch, float distance) {
    const glm::quat turn = glm::angleAxis(yaw, glm::vec3(0.0f, 1.0f, 0.0f));
    const glm::quat tilt = glm::angleAxis(pitch, glm::vec3(1.0f, 0.0f, 0.0f));
    ChasePose pose;
    pose.rotation = turn * tilt;
    pose.forward = pose.rotation * glm::vec3(0.0f, 0.0f, 1.0f);
    pose.up = pose.rotation * glm::vec3(0.0f, 1.0f, 0.0f);
    pose.position = focus + glm::vec3(0.0f, kFocusLift, 0.0f) - distance * pose.forward;
    return pose;
}

float FollowYaw(float cameraYaw, float unitYaw) {
    float d = WrapAngle(unitYaw - cameraYaw);
    if (!std::isfinite(d)) {
        d = 0.0f;
    }
    return cameraYaw + 0.05f * d;
}

void ApplyMouseLook(float& yaw, float& pitch, float dx, float dy, float sensitivity, bool invert) {
    const float s = sensitivity * kRadiansPerPixel;
    // Kept within one turn, so a long session of turning loses no precision.
    yaw = WrapAngle(yaw + s * dx);
    pitch = std::clamp(pitch + s * dy * (invert ? -1.0f : 1.0f), kChaseMinPitch, kChaseMaxPitch);
}

}  // namespace orlith
