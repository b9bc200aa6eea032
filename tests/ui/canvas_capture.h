#pragma once

// Draws canvas lists through a whole renderer on lavapipe (validation on)
// into a swap chain under Xvfb (1920x1080 by default, so one canvas unit is
// one pixel), and compares the capture with a stored baseline.

#include <SDL2/SDL.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/render/draw_command.h"
#include "engine/rhi/fonts/embedded_ui_font.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/renderer.h"
#include "tests/common/image_compare.h"
#include "tests/common/scoped_env.h"
#include "tests/common/temp_dir.h"
#include "tests/common/validation_log.h"
#include "tests/common/xvfb_display.h"

namespace kavo::test {

/// One window and renderer started for the canvas captures of a process and
/// kept between them: a renderer's start on lavapipe is most of a capture's
/// time, and what a capture checks (its picture and the validation messages
/// of its own frames) does not depend on it being the renderer's first. A
/// capture of another size replaces it; the last one is shut down when the
/// tests end.
class SharedCanvasRenderer : public ::testing::Environment {
public:
    /// The renderer drawing into a width x height window, started if needed;
    /// null after a failed start (the test has failed then).
    static rhi::Renderer* Get(int width, int height) {
        static SharedCanvasRenderer* shared = [] {
            auto* environment = new SharedCanvasRenderer;
            ::testing::AddGlobalTestEnvironment(environment);  // gtest owns it and calls TearDown
            return environment;
        }();
        return shared->Acquire(width, height);
    }

    void TearDown() override { Release(); }

private:
    rhi::Renderer* Acquire(int width, int height) {
        if (m_renderer && m_width == width && m_height == height) {
            return m_renderer.get();
        }
        Release();
        if (!XvfbDisplay::Ensure()) {
            ADD_FAILURE() << "no X display";
            return nullptr;
        }
        const ScopedEnv validationLayer{"VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation"};
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            ADD_FAILURE() << SDL_GetError();
            return nullptr;
        }
        m_sdl = true;
        m_window = SDL_CreateWindow("canvas", 0, 0, width, height, SDL_WINDOW_VULKAN);
        if (m_window == nullptr) {
            ADD_FAILURE() << SDL_GetError();
            Release();
            return nullptr;
        }
        m_renderer = std::make_unique<rhi::Renderer>();
        const auto font = rhi::GetEmbeddedUIFont();
        if (!m_renderer->Initialize(m_window, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)) ||
            !m_renderer->LoadFontFromMemory(font.data(), font.size(), 64.0f, 1024)) {
            ADD_FAILURE() << "the canvas renderer did not start";
            Release();
            return nullptr;
        }
        m_renderer->settings.dither = 0.0f;  // a flat background keeps the baselines small
        m_width = width;
        m_height = height;
        return m_renderer.get();
    }

    void Release() {
        if (m_renderer) {
            m_renderer->Shutdown();
            m_renderer.reset();
        }
        if (m_window != nullptr) {
            SDL_DestroyWindow(m_window);
            m_window = nullptr;
        }
        if (m_sdl) {
            SDL_Quit();
            m_sdl = false;
        }
    }

    std::unique_ptr<rhi::Renderer> m_renderer;
    SDL_Window* m_window = nullptr;
    bool m_sdl = false;
    int m_width = 0;
    int m_height = 0;
};

/// Renders the list as one canvas submission into a PNG from a window of
/// width x height pixels; fails the test on any set-up failure or
/// validation message of its frames.
inline void CaptureCanvas(const std::vector<core::DrawCommand>& commands, const std::filesystem::path& png,
                          int width = 1920, int height = 1080) {
    rhi::Renderer* renderer = SharedCanvasRenderer::Get(width, height);
    ASSERT_NE(renderer, nullptr);
    const auto validationFrom = static_cast<std::uint32_t>(renderer->device->GetValidationMessageCount());
    for (int frame = 0; frame < 2; ++frame) {
        renderer->BeginFrame();
        ASSERT_TRUE(renderer->IsFrameBegun());
        renderer->SubmitUI({&commands, false});
        if (frame == 1) {
            renderer->RequestSwapchainCapture();
        }
        renderer->EndFrame();
    }
    ASSERT_TRUE(renderer->CaptureSwapchainToPNG(png.string()));
    ExpectDeviceValidationClean(*renderer->device, validationFrom);
}

/// The capture must match tests/ui/baselines/<name>.png region by region, so
/// a missing dot, line or word, or a wrong colour, fails.
inline void ExpectMatchesBaseline(const std::filesystem::path& capture, const std::string& name) {
    const std::filesystem::path baseline =
        std::filesystem::path(std::getenv("KAVO_SOURCE_DIR")) / "tests/ui/baselines" / (name + ".png");
    const ImageDifference diff = CompareWithBaseline(capture, baseline, 8);
    EXPECT_TRUE(diff.Matches()) << name << ": " << diff.Describe();
}

}  // namespace kavo::test
