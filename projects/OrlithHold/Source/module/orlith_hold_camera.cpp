#include <cstddef>

#include "engine/audio/audio_engine.h"
#include "engine/core/input/input_system.h"
#include "engine/gameplay/camera_manager.h"
#include "projects/OrlithHold/Source/module/orlith_hold.h"
#include "projects/OrlithHold/Source/presentation/chase_camera.h"
#include "projects/OrlithHold/Source/rules/wrap_angle.h"

namespace orlith {

namespace {

// The orbit over the arena behind the title and while waiting for a seat.
constexpr float kOrbitYawSpeed = 0.06f;  // rad/s
constexpr float kOrbitPitch = 0.42f;
constexpr float kOrbitDistance = 34.0f;
constexpr float kChaseDistance = 7.0f;
// A dead unit's camera waits above its team's first spawn.
constexpr float kSpawnLift = 1.0f;

}  // namespace

void OrlithHold::UpdateChaseCamera(float dt) {
    if (m_context.cameras == nullptr || m_chaseCamera < 0) {
        return;
    }
    std::vector<kavo::gameplay::CameraEntry>& entries = m_context.cameras->GetCameras();
    if (static_cast<std::size_t>(m_chaseCamera) >= entries.size()) {
        return;
    }

    float distance = kChaseDistance;
    const bool orbit = m_state == FrontEndState::Title || (m_state == FrontEndState::Joining && m_localSeat < 0);
    if (orbit) {
        m_cameraYaw = WrapAngle(m_cameraYaw + kOrbitYawSpeed * dt);
        m_cameraPitch = kOrbitPitch;
        distance = kOrbitDistance;
    } else if (m_autoplay && m_localSeat >= 0) {
        m_cameraYaw = FollowYaw(m_cameraYaw, GetUnitView(m_localSeat).yaw);
    } else if (m_state == FrontEndState::InMatch && MouseCaptured()) {
        const kavo::core::InputSystem& input = kavo::core::InputSystem::Get();
        ApplyMouseLook(m_cameraYaw, m_cameraPitch, input.MouseDeltaX(), input.MouseDeltaY(),
                       m_profile.mouseSensitivity, m_profile.invertY);
    }

    glm::vec3 focus(0.0f);
    if (m_localSeat >= 0) {
        const UnitView view = GetUnitView(m_localSeat);
        if (view.alive) {
            focus = view.position;
        } else if (const Unit* local = LocalUnit(); local != nullptr && local->team < m_arena.teams.size() &&
                                                     !m_arena.teams[local->team].spawns.empty()) {
            focus = m_arena.teams[local->team].spawns.front() + glm::vec3(0.0f, kSpawnLift, 0.0f);
        }
    }

    if (!orbit) {
        // Up close the camera keeps out of the spire frames' room, so a unit
        // at its spawn, just before its spire, is seen without the frame
        // standing in the picture.
        const CameraObstacle frames[] = {SpireFrameObstacle(m_arena.teams[0].spire),
                                         SpireFrameObstacle(m_arena.teams[1].spire)};
        const glm::vec3 forward = PlaceChaseCamera(focus, m_cameraYaw, m_cameraPitch, distance).forward;
        distance = ClearChaseDistance(focus, forward, distance, frames);
    }
    const ChasePose pose = PlaceChaseCamera(focus, m_cameraYaw, m_cameraPitch, distance);
    kavo::gameplay::CameraEntry& entry = entries[static_cast<std::size_t>(m_chaseCamera)];
    entry.position = pose.position;
    entry.rotation = pose.rotation;
    entry.active = true;
    if (m_context.audio != nullptr && m_context.audio->IsInitialized()) {
        m_context.audio->SetListener(pose.position, pose.forward, pose.up);
    }
}

}  // namespace orlith
