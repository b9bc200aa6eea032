// The script host's camera and mouse slots: the "ScriptCamera" rig entry a
// script steers with kavo.setCamera, and the mouse in the last rendered view.
#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/app/engine.h"
#include "engine/app/frame/mouse_picking.h"
#include "engine/core/input/input_system.h"
#include "engine/gameplay/camera_manager.h"
#include "engine/scripting/script_host.h"

namespace kavo::app {

namespace {

// Above every engine camera, so a script's camera shows while it is active.
constexpr std::int32_t kScriptCameraPriority = 100;
constexpr float kMinFieldOfView = 10.0f;  // degrees
constexpr float kMaxFieldOfView = 150.0f;

glm::vec2 MousePixels() {
    const core::InputSystem& input = core::InputSystem::Get();
    return {input.MouseX(), input.MouseY()};
}

}  // namespace

void Engine::FillScriptCameraSlots(scripting::ScriptHost& host) {
    host.setCamera = [this](const glm::vec3& position, const glm::vec3& target, float fov) {
        if (!m_cameras) {
            return;
        }
        if (m_scriptCamera == kNoScriptCamera) {
            gameplay::CameraEntry entry;
            entry.name = "ScriptCamera";
            entry.priority = kScriptCameraPriority;
            entry.active = true;
            entry.fieldOfView = 60.0f;
            m_scriptCamera = m_cameras->AddCamera(entry);
        }
        std::vector<gameplay::CameraEntry>& cameras = m_cameras->GetCameras();
        if (m_scriptCamera >= cameras.size()) {
            return;
        }
        gameplay::CameraEntry& camera = cameras[m_scriptCamera];
        glm::vec3 direction = target - position;
        // A NaN length fails the test as well and looks along +z.
        direction = glm::length(direction) >= 0.0001f ? glm::normalize(direction) : glm::vec3(0.0f, 0.0f, 1.0f);
        // Looking (nearly) straight up or down, world up is along the view:
        // +z stands in for it.
        const glm::vec3 up = std::abs(direction.y) > 0.999f ? glm::vec3(0.0f, 0.0f, 1.0f) : glm::vec3(0.0f, 1.0f, 0.0f);
        camera.active = true;
        camera.position = position;
        camera.rotation = glm::quatLookAtLH(direction, up);
        // A NaN (0/0 in a script) would poison the projection: the default stands in.
        camera.fieldOfView = std::isnan(fov) ? 60.0f : std::clamp(fov, kMinFieldOfView, kMaxFieldOfView);
    };
    host.releaseCamera = [this]() {
        if (m_cameras && m_scriptCamera < m_cameras->GetCameras().size()) {
            m_cameras->GetCameras()[m_scriptCamera].active = false;
        }
    };
    host.mousePosition = [this]() { return MouseInView(m_lastCamera, MousePixels()); };
    host.mouseToWorld = [this](float height, glm::vec3& point) {
        const std::optional<glm::vec3> hit = MouseToWorld(m_lastCamera, MousePixels(), height);
        if (hit) {
            point = *hit;
        }
        return hit.has_value();
    };
}

}  // namespace kavo::app
