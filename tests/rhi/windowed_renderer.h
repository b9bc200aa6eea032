#pragma once

// A renderer in its own Xvfb window on lavapipe with the validation layer:
// SetUp makes the window and an uninitialised renderer with small cascades
// and the ray-traced AO, sun shadows and reflections off;
// TearDown fails the test on any validation message, shuts the renderer down
// and closes the window.

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "engine/rhi/private/vulkan/vulkan_device.h"
#include "engine/rhi/renderer.h"
#include "tests/common/validation_log.h"
#include "tests/rhi/rhi_test_support.h"

namespace kavo::test {

class WindowedRendererTest : public ::testing::Test {
protected:
    /// Window size in pixels; a test may change these before SetUp runs.
    int windowWidth = 96;
    int windowHeight = 64;

    void SetUp() override {
        ASSERT_FALSE(m_xvfb.Display().empty()) << "Xvfb did not start";
        setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("renderer test", 0, 0, windowWidth, windowHeight, SDL_WINDOW_VULKAN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        renderer = std::make_unique<rhi::Renderer>();
        renderer->SetShadowMapResolution(512);  // small cascades keep lavapipe quick
        // The raster paths these tests check: the ray-traced AO, sun
        // shadows and reflections (on by default) would replace the cascades,
        // darken the ambient term and replace the specular environment.
        // Tests of those effects switch them back on.
        renderer->settings.rtAo = false;
        renderer->settings.rtShadows = false;
        renderer->settings.rtReflections = false;
    }
    void TearDown() override {
        if (renderer && renderer->device) {
            renderer->device->WaitIdle();
            ExpectDeviceValidationClean(*renderer->device);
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

    SDL_Window* window = nullptr;
    std::unique_ptr<rhi::Renderer> renderer;

private:
    WindowTestDisplay m_xvfb;
};

}  // namespace kavo::test
