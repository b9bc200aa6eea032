// The engine's camera rig steps: the rig and its editor camera at start-up,
// and its per-frame update. The rendering block reads the result through
// ChooseFrameCamera.
#include "engine/app/engine.h"
#include "engine/gameplay/camera_manager.h"

namespace kavo::app {

void Engine::StartCameras() {
    m_cameras = std::make_unique<gameplay::CameraManager>();
    // Priority 0: the rendering block keeps the default camera until an
    // entry above it (a script's or a game's camera) becomes active.
    gameplay::CameraEntry editor;
    editor.name = "EditorCamera";
    editor.priority = 0;
    editor.position = glm::vec3(0.0f, 10.0f, -15.0f);
    editor.fieldOfView = 60.0f;
    (void)m_cameras->AddCamera(editor);
}

void Engine::UpdateCameraRig() {
    if (m_cameras) {
        m_cameras->Update(static_cast<float>(m_frameDt));
    }
}

}  // namespace kavo::app
