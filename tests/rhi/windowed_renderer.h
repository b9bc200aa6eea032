#pragma once

// A renderer in its own Xvfb window on lavapipe with the validation layer:
// SetUp makes the window and an uninitialised renderer with small cascades
// and the ray-traced AO, sun shadows and reflections off (a test may keep
// the engine's defaults for either through the members below);
// TearDown fails the test on any validation message, shuts the renderer down
// and closes the window. Plus reading the window's captured picture back.
//
// A suite whose tests each start a renderer the same way may share one: with
// shareRendererInSuite set, a test that passes hands its X server, window and
// started renderer to the suite's next test of the same window, which takes
// them over with the settings and per-frame inputs of a fresh start and
// every temporal history restarted (anything else, such as descriptors a
// test rewrote or a changed size, stays as the last test left it: the
// suite's SetUp puts back what its checks rely on); the suite's end closes
// them. Starting a renderer costs seconds on lavapipe under the sanitizers,
// most of such a test. A failing test, or one that shuts its renderer down,
// hands nothing on. Settings a test gives before InitializeRenderer belong
// to the start, so the tests of a sharing suite must all give the same.

#include <SDL.h>
#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/ecs/world.h"
#include "engine/rhi/camera_projection.h"
#include "engine/rhi/formats/image_decoder.h"
#include "engine/rhi/private/particles/gpu_particle_pool.h"
#include "engine/rhi/private/particles/vfx_sprite_batch.h"
#include "engine/rhi/private/pathtracer/path_tracer.h"
#include "engine/rhi/private/probes/reflection_probes.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/temporal/motion_vector_pass.h"
#include "engine/rhi/private/temporal/temporal_aa.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/renderer.h"
#include "tests/common/validation_log.h"
#include "tests/rhi/rhi_test_support.h"
#include "tests/rhi/synchronization_validation.h"

namespace kavo::test {

/// What one windowed renderer test hands the suite's next.
struct SharedWindowedRenderer {
    std::unique_ptr<WindowTestDisplay> xvfb;
    SDL_Window* window = nullptr;
    std::unique_ptr<rhi::Renderer> renderer;
    rhi::RendererSettings startSettings;  // as Initialize left them
    int width = 0;
    int height = 0;
};

class WindowedRendererTest : public ::testing::Test {
protected:
    /// Window size in pixels; a test may change these before SetUp runs.
    int windowWidth = 96;
    int windowHeight = 64;
    /// The window's title; a test may change it before SetUp runs.
    const char* windowTitle = "renderer test";
    /// Cascade size set before start-up (small cascades keep lavapipe
    /// quick); 0 keeps the engine's default.
    unsigned shadowMapResolution = 512;
    /// Whether SetUp switches the ray-traced AO, sun shadows and reflections
    /// off; false keeps the engine's defaults.
    bool rasterPathsOnly = true;
    /// Whether the device also runs the validation layer's synchronization
    /// checks (the layer then stays loaded, see synchronization_validation.h).
    bool synchronizationChecks = false;
    /// Whether TearDown fails the test on a validation message; false for
    /// tests that check the messages themselves where it matters.
    bool checkValidation = true;
    /// Whether TearDown shuts the renderer down itself and checks that the
    /// shutdown, too, leaves no validation message.
    bool checkShutdown = false;
    /// Whether the suite's tests share one started renderer (see above); set
    /// it before SetUp runs, in every test of the suite.
    bool shareRendererInSuite = false;

    void SetUp() override {
        if (shareRendererInSuite && TakeSharedRenderer()) {
            return;
        }
        ReleaseSharedRenderer();
        m_xvfb = std::make_unique<WindowTestDisplay>();
        ASSERT_FALSE(m_xvfb->Display().empty()) << "Xvfb did not start";
        setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow(windowTitle, 0, 0, windowWidth, windowHeight, SDL_WINDOW_VULKAN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        renderer = std::make_unique<rhi::Renderer>();
        if (shadowMapResolution != 0) {
            renderer->SetShadowMapResolution(shadowMapResolution);
        }
        if (rasterPathsOnly) {
            // The raster paths these tests check: the ray-traced AO, sun
            // shadows and reflections (on by default) would replace the
            // cascades, darken the ambient term and replace the specular
            // environment. Tests of those effects switch them back on.
            renderer->settings.rtAo = false;
            renderer->settings.rtShadows = false;
            renderer->settings.rtReflections = false;
        }
        if (synchronizationChecks) {
            KeepValidationLayerMapped();
            renderer->settings.deviceSynchronizationValidation = true;
        }
    }
    void TearDown() override {
        if (checkValidation && renderer && renderer->device) {
            renderer->device->WaitIdle();
            ExpectDeviceValidationClean(*renderer->device, m_validationBefore);
        }
        if (shareRendererInSuite && !checkShutdown && !HasFailure() && renderer && renderer->initialized) {
            s_shared = {std::move(m_xvfb), window, std::move(renderer), m_startSettings, windowWidth, windowHeight};
            window = nullptr;
            return;
        }
        if (renderer && checkShutdown) {
            renderer->Shutdown();
            if (renderer->device) {
                ExpectDeviceValidationClean(*renderer->device);
            }
        }
        renderer.reset();
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
        SDL_Quit();
        unsetenv("VK_INSTANCE_LAYERS");
    }

    /// Closes a renderer the suite's last test handed on.
    static void TearDownTestSuite() { ReleaseSharedRenderer(); }

    /// Initialises the renderer at the window's size; a renderer taken over
    /// from the suite's last test is already running.
    [[nodiscard]] bool InitializeRenderer() {
        if (m_tookShared) {
            return true;
        }
        const bool started =
            renderer->Initialize(window, static_cast<unsigned>(windowWidth), static_cast<unsigned>(windowHeight));
        m_startSettings = renderer->settings;
        return started;
    }

    /// The PNG at `path` as RGBA bytes, rows top first; empty (and the test
    /// failed) when it is unreadable or not of the window's size.
    std::vector<std::uint8_t> DecodeWindowPicture(const std::string& path) {
        int w = 0;
        int h = 0;
        int channels = 0;
        std::uint8_t* pixels = rhi::DecodeImageRGBA(path, &w, &h, &channels);
        if (pixels == nullptr || w != windowWidth || h != windowHeight) {
            ADD_FAILURE() << "capture unreadable or of another size";
            std::free(pixels);
            return {};
        }
        std::vector<std::uint8_t> rgba(pixels, pixels + static_cast<std::size_t>(w) * h * 4);
        std::free(pixels);
        return rgba;
    }

    /// Writes the capture an earlier frame requested to `path` and returns it
    /// as DecodeWindowPicture does; empty (and the test failed) without one.
    std::vector<std::uint8_t> ReadSwapchainCapture(const std::string& path) {
        if (!renderer->CaptureSwapchainToPNG(path)) {
            ADD_FAILURE() << "capture failed";
            return {};
        }
        return DecodeWindowPicture(path);
    }

    /// `count` frames of `world` as the main loop records them, seen from
    /// `eye` toward `target` through the engine's camera at the render size;
    /// then waits for the device.
    void DrawSceneFrames(core::World& world, const glm::vec3& eye, const glm::vec3& target, int count) {
        const glm::mat4 view = glm::lookAtLH(eye, target, glm::vec3(0.0f, 1.0f, 0.0f));
        const glm::mat4 viewProj = rhi::MakeCameraProjection(60.0f, static_cast<float>(renderer->renderWidth),
                                                             static_cast<float>(renderer->renderHeight)) *
                                   view;
        for (int frame = 0; frame < count; ++frame) {
            renderer->BeginFrame();
            ASSERT_TRUE(renderer->IsFrameBegun());
            renderer->DrawScene(world, viewProj, eye, kNullEntity);
            renderer->EndFrame();
        }
        renderer->device->WaitIdle();
    }

    /// `count` frames of `world` through `viewProj` from `eye`, the last one's
    /// swap-chain picture requested for CaptureSwapchainToPNG.
    void DrawFramesCapturingLast(core::World& world, const glm::mat4& viewProj, const glm::vec3& eye, int count) {
        for (int frame = 0; frame < count; ++frame) {
            renderer->BeginFrame();
            renderer->DrawScene(world, viewProj, eye, kNullEntity);
            if (frame == count - 1) {
                renderer->RequestSwapchainCapture();
            }
            renderer->EndFrame();
        }
    }

    SDL_Window* window = nullptr;
    std::unique_ptr<rhi::Renderer> renderer;

private:
    /// Takes over the renderer the suite's last test handed on, when it has
    /// this test's window size.
    bool TakeSharedRenderer() {
        if (!s_shared.renderer || s_shared.width != windowWidth || s_shared.height != windowHeight) {
            return false;
        }
        m_xvfb = std::move(s_shared.xvfb);
        window = s_shared.window;
        renderer = std::move(s_shared.renderer);
        m_startSettings = s_shared.startSettings;
        renderer->settings = m_startSettings;
        ResetPerFrameInputs(*renderer);
        renderer->ResetTemporalHistory();
        s_shared = {};
        m_tookShared = true;
        m_validationBefore = renderer->device->GetValidationMessageCount();
        return true;
    }

    /// The state the engine writes between frames, and the composite's
    /// switches, back to a fresh renderer's; references a finished test may
    /// have left (its world, its clock) are dropped.
    static void ResetPerFrameInputs(rhi::Renderer& r) {
        const rhi::Renderer fresh;
        r.sceneWorld = nullptr;
        r.sunSpinClock = nullptr;
        r.reflectionProbes->Snapshot() = fresh.reflectionProbes->Snapshot();
        r.sunDirection = fresh.sunDirection;
        r.sunColor = fresh.sunColor;
        r.sunIntensity = fresh.sunIntensity;
        r.ambient = fresh.ambient;
        r.weatherValue = fresh.weatherValue;
        r.sunOverride = fresh.sunOverride;
        r.sunCastsShadows = fresh.sunCastsShadows;
        r.cameraView = fresh.cameraView;
        r.cameraProjection = fresh.cameraProjection;
        r.pointLights.clear();
        r.spotLights.clear();
        r.areaLights.clear();
        r.debugLines.clear();
        r.decalDrawList = nullptr;
        r.previewMeshEnabled = fresh.previewMeshEnabled;
        r.previewMeshId = fresh.previewMeshId;
        r.previewMeshColor = fresh.previewMeshColor;
        r.renderLayerMask = fresh.renderLayerMask;
        r.lastViewProj = fresh.lastViewProj;
        r.lastCameraPosition = fresh.lastCameraPosition;
        r.motionVectors->SetPreviousViewProj(fresh.motionVectors->PreviousViewProj());
        r.ssaoEnabled = fresh.ssaoEnabled;
        r.depthOfFieldEnabled = fresh.depthOfFieldEnabled;
        r.motionBlurEnabled = fresh.motionBlurEnabled;
        r.chromaticAberrationEnabled = fresh.chromaticAberrationEnabled;
        r.contactShadowsEnabled = fresh.contactShadowsEnabled;
        // What the last frames and commands left beside the settings: the
        // sprite draws and particle region use, the GPU particle emitters, the
        // cameras of the last resolve and scene draw, the spot-light test's
        // scene and the path tracer's lights.
        r.vfxSprites->ClearDraws();
        r.vfxSprites->FreeFrameRegion();
        r.gpuParticles->Emitters() = fresh.gpuParticles->Emitters();
        r.taa->SetPreviousViewProj(fresh.taa->PreviousViewProj());
        r.currentViewProj = fresh.currentViewProj;
        r.spotLightTestSpawned = fresh.spotLightTestSpawned;
        r.pathTracer->Lights() = fresh.pathTracer->Lights();
    }

    static void ReleaseSharedRenderer() {
        if (!s_shared.renderer && s_shared.window == nullptr) {
            return;
        }
        s_shared.renderer.reset();
        if (s_shared.window != nullptr) {
            SDL_DestroyWindow(s_shared.window);
        }
        SDL_Quit();
        unsetenv("VK_INSTANCE_LAYERS");
        s_shared = {};
    }

    static inline SharedWindowedRenderer s_shared;
    std::unique_ptr<WindowTestDisplay> m_xvfb;
    rhi::RendererSettings m_startSettings;
    bool m_tookShared = false;
    std::uint32_t m_validationBefore = 0;
};

}  // namespace kavo::test
