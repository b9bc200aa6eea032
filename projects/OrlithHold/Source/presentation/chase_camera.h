#pragma once

#include <cstdint>
#include <span>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

namespace kavo::gameplay {
class CameraManager;
}

namespace orlith {

/// The game's camera entry in the engine's camera rig.
inline constexpr const char* kChaseCameraName = "OrlithHoldChase";
inline constexpr std::int32_t kChaseCameraPriority = 100;
inline constexpr float kChaseCameraFieldOfView = 70.0f;  // degrees
/// Pitch limits of mouse look, radians (down a little, up past the horizon).
inline constexpr float kChaseMinPitch = -0.25f;
inline constexpr float kChaseMaxPitch = 1.1f;

/// Adds the chase camera (active, highest priority of the game's entries) to
/// the rig and returns its index.
[[nodiscard]] std::int32_t AddChaseCamera(kavo::gameplay::CameraManager& cameras);

/// Where the chase camera stands: behind and above the focus, looking along
/// the camera's forward.
struct ChasePose {
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 forward{0.0f, 0.0f, 1.0f};
    glm::vec3 up{0.0f, 1.0f, 0.0f};
};

/// The pose for a focus point, a yaw about +y, a pitch about +x (applied
/// after the yaw) and a distance back along the forward; the camera looks
/// 0.9 m above the focus.
[[nodiscard]] ChasePose PlaceChaseCamera(const glm::vec3& focus, float yaw, float pitch, float distance);

/// An upright box the chase camera keeps out of its view of the unit, in
/// world metres.
struct CameraObstacle {
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};
};

/// The room a spire frame keeps clear around itself: its 2.6 m footprint and
/// height, widened so that a frame beside the view line cannot crowd the
/// picture either.
[[nodiscard]] CameraObstacle SpireFrameObstacle(const glm::vec3& spire);

/// The nearest chase distances: the camera never comes closer than this to
/// the point it looks at.
inline constexpr float kChaseMinDistance = 2.5f;

/// How far back (up to distance) the camera may stand from the point 0.9 m
/// above the focus, against its forward, before its line to that point
/// enters an obstacle; never under kChaseMinDistance. A line that starts
/// inside an obstacle gives kChaseMinDistance.
[[nodiscard]] float ClearChaseDistance(const glm::vec3& focus, const glm::vec3& forward, float distance,
                                       std::span<const CameraObstacle> obstacles);

/// The autopilot's yaw after one frame: 5% of the way toward the unit's
/// yaw along the shorter turn.
[[nodiscard]] float FollowYaw(float cameraYaw, float unitYaw);

/// Mouse look: yaw and pitch after a frame's mouse motion (pixels) at the
/// profile's sensitivity; the pitch stays within the limits above.
void ApplyMouseLook(float& yaw, float& pitch, float dx, float dy, float sensitivity, bool invert);

}  // namespace orlith
