#pragma once

// A renderer in its own Xvfb window on lavapipe with the validation layer:
// SetUp makes the window and an uninitialised renderer with small cascades
// and the ray-traced AO, sun shadows and reflections off (a test may keep
// the engine's defaults for either through the members below);
// TearDown fails the test on any validation message, shuts the renderer down
// and closes the window. Plus reading the window's captured picture back.

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/rhi/formats/image_decoder.h"
#include "engine/rhi/private/vulkan/vulkan_device.h"
#include "engine/rhi/renderer.h"
#include "tests/common/validation_log.h"
#include "tests/rhi/rhi_test_support.h"
#include "tests/rhi/synchronization_validation.h"

namespace kavo::test {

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

    void SetUp() override {
        ASSERT_FALSE(m_xvfb.Display().empty()) << "Xvfb did not start";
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
            ExpectDeviceValidationClean(*renderer->device);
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

    /// Initialises the renderer at the window's size.
    [[nodiscard]] bool InitializeRenderer() {
        return renderer->Initialize(window, static_cast<unsigned>(windowWidth), static_cast<unsigned>(windowHeight));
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

    SDL_Window* window = nullptr;
    std::unique_ptr<rhi::Renderer> renderer;

private:
    WindowTestDisplay m_xvfb;
};

}  // namespace kavo::test
