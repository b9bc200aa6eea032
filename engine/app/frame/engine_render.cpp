// The main loop's rendering block: camera, sun and lights from the world and
// the weather, the scene draw, and the --screenshot capture. Runs only when
// the engine has a renderer.
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/app/engine.h"
#include "engine/app/frame/frame_camera.h"
#include "engine/app/world/cloth_rope_debug_lines.h"
#include "engine/app/world/sun_from_weather.h"
#include "engine/app/world/vfx_frame_steps.h"
#include "engine/app/world/weather_system.h"
#include "engine/app/world/world_lights.h"
#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/core/log.h"
#include "engine/rhi/camera_projection.h"
#include "engine/rhi/renderer.h"
#include "engine/scene/mesh_assets.h"

namespace kavo::app {

using core::Log;
using core::LogLevel;

void Engine::RenderFrame(bool captureThisFrame, const std::string& screenshotPath) {
    if (!m_renderer) {
        return;
    }
    rhi::Renderer& renderer = *m_renderer;
    if (m_world) {
        scene::UpdateMeshAssets(*m_world, renderer);
    }
    // A frame that could not begin still runs the steps below: DrawScene and
    // EndFrame do nothing then, and a due screenshot reports its failure.
    renderer.BeginFrame();
    PumpTextureStreamUploads();

    // Camera.
    const FrameCamera camera = ChooseFrameCamera(m_cameras.get());
    const glm::vec3& position = camera.position;
    const glm::mat4& view = camera.view;
    const float width = static_cast<float>(GetDrawnWidth());
    const float height = static_cast<float>(std::max(1, GetDrawnHeight()));
    const glm::mat4 projection = rhi::MakeCameraProjection(camera.fieldOfView, width, height);
    const glm::mat4 viewProj = projection * view;
    m_lastCamera.viewProjection = viewProj;
    m_lastCamera.viewport = glm::vec4(0.0f, 0.0f, width, height);
    m_lastCamera.valid = true;

    ApplyWeatherToRenderer();
    CollectSceneLights();
    if (m_vfx) {
        // After the world's point lights, so the scene upload keeps those first.
        CollectVFXLights(*m_vfx, renderer.pointLights);
    }

    // The list the renderer holds is replaced only by a non-empty one.
    std::vector<DebugLine> lines;
    if (m_gameModule) {
        std::vector<DebugLine> moduleLines;
        m_gameModule->CollectDebugLines(moduleLines);
        lines.insert(lines.end(), moduleLines.begin(), moduleLines.end());
    }
    AppendClothAndRopeLines(m_cloth.get(), m_rope.get(), lines);
    if (!lines.empty()) {
        renderer.debugLines = std::move(lines);
    }
    renderer.previewMeshEnabled = false;
    renderer.previewMeshId = 0;
    renderer.previewMeshColor = glm::vec4(1.0f);
    renderer.cameraView = view;
    renderer.cameraProjection = projection;

    HandDecalsToRenderer();
    TickWorldStreaming(position);  // cells stream only where a renderer runs
    renderer.DrawScene(*m_world, viewProj, position, kNullEntity);
    if (m_vfx) {
        // Into the scene rendering DrawScene leaves open.
        DrawVFXInstances(renderer, *m_vfx, viewProj, view);
    }
    DrawScreens();
    DrawGui();

    if (captureThisFrame) {
        renderer.RequestSwapchainCapture();
    }
    renderer.EndFrame();
    if (captureThisFrame) {
        if (renderer.CaptureSwapchainToPNG(screenshotPath)) {
            Log(LogLevel::Info, "App", "--screenshot: wrote {}", screenshotPath);
        } else {
            Log(LogLevel::Warning, "App", "--screenshot: capture failed ({})", screenshotPath);
        }
    }
}

void Engine::ApplyWeatherToRenderer() {
    if (m_weather) {
        ApplyWeatherToSun(*m_weather, *m_renderer);
    }
}

void Engine::CollectSceneLights() {
    WriteDirectionalLightsOverSun(*m_world, *m_renderer);
    HandWorldLightsToRenderer(*m_world, *m_renderer);
}

}  // namespace kavo::app
