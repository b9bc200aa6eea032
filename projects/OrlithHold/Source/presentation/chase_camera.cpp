#include "projects/OrlithHold/Source/presentation/chase_camera.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>


#include "engine/gameplay/camera_entry.h"
#include "engine/gameplay/camera_manager.h"
#include "projects/OrlithHold/Source/rules/wrap_angle.h"

namespace orlith {

namespace {

// The camera looks at the unit's chest, not its feet.
constexpr float kFocusLift = 0.9f;
// Radians of turn per pixel of mouse motion at sensitivity 1.
constexpr float kRadiansPerPixel = 0.003f;
// The spire frame's footprint half-width and height (its model), and the
// room kept around it.
constexpr float kFrameHalfWidth = 1.3f;
constexpr float kFrameHeight = 8.9f;
constexpr float kFrameRoom = 2.0f;
// The camera stops this far short of an obstacle.
constexpr float kObstacleMargin = 0.3f;

// Where the segment from p along d (t in 0..1) first enters the box, or
// nothing when it misses: the slab test per axis.
std::optional<float> EnterBox(const glm::vec3& p, const glm::vec3& d, const CameraObstacle& box) {
    float enter = 0.0f;
    float leave = 1.0f;
    for (int axis = 0; axis < 3; ++axis) {
        if (std::abs(d[axis]) < 1e-9f) {
            if (p[axis] < box.min[axis] || p[axis] > box.max[axis]) {
                return std::nullopt;
            }
            continue;
        }
        float t0 = (box.min[axis] - p[axis]) / d[axis];
        float t1 = (box.max[axis] - p[axis]) / d[axis];
        if (t0 > t1) {
            std::swap(t0, t1);
        }
        enter = std::max(enter, t0);
        leave = std::min(leave, t1);
        if (enter > leave) {
            return std::nullopt;
        }
    }
    return enter;
}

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

CameraObstacle SpireFrameObstacle(const glm::vec3& spire) {
    const float half = kFrameHalfWidth + kFrameRoom;
    return {{spire.x - half, spire.y, spire.z - half}, {spire.x + half, spire.y + kFrameHeight, spire.z + half}};
}

float ClearChaseDistance(const glm::vec3& focus, const glm::vec3& forward, float distance,
                         std::span<const CameraObstacle> obstacles) {
    if (!(distance > kChaseMinDistance)) {
        return distance;
    }
    const glm::vec3 look = focus + glm::vec3(0.0f, kFocusLift, 0.0f);
    const glm::vec3 back = -distance * forward;
    float clear = distance;
    for (const CameraObstacle& box : obstacles) {
        if (const std::optional<float> enter = EnterBox(look, back, box)) {
            clear = std::min(clear, *enter * distance - kObstacleMargin);
        }
    }
    return std::max(clear, kChaseMinDistance);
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
