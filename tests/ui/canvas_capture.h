#pragma once

// Draws canvas lists through a whole renderer on lavapipe (validation on)
// into a swap chain under Xvfb (1920x1080 by default, so one canvas unit is
// one pixel), and compares the capture with a stored baseline.

#include <SDL2/SDL.h>

#include <cstdlib>
#include <filesystem>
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

/// Renders the list as one canvas submission into a PNG from a window of
/// width x height pixels; fails the test on any set-up failure or
/// validation message.
inline void CaptureCanvas(const std::vector<core::DrawCommand>& commands, const std::filesystem::path& png,
                          int width = 1920, int height = 1080) {
    ASSERT_TRUE(XvfbDisplay::Ensure());
    const ScopedEnv validationLayer{"VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation"};
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("canvas", 0, 0, width, height, SDL_WINDOW_VULKAN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    {
        rhi::Renderer renderer;
        ASSERT_TRUE(renderer.Initialize(window, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)));
        const auto font = rhi::GetEmbeddedUIFont();
        ASSERT_TRUE(renderer.LoadFontFromMemory(font.data(), font.size(), 64.0f, 1024));
        renderer.settings.dither = 0.0f;  // a flat background keeps the baseline small
        for (int frame = 0; frame < 2; ++frame) {
            renderer.BeginFrame();
            ASSERT_TRUE(renderer.IsFrameBegun());
            renderer.SubmitUI({&commands, false});
            if (frame == 1) {
                renderer.RequestSwapchainCapture();
            }
            renderer.EndFrame();
        }
        ASSERT_TRUE(renderer.CaptureSwapchainToPNG(png.string()));
        ExpectDeviceValidationClean(*renderer.device);
        renderer.Shutdown();
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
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
