// The UI overlay drawn by a whole renderer into the swap chain under Xvfb,
// captured to PNG and compared with a stored baseline.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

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
namespace {

// Text, rounded rectangles, lines and a clipped panel on the 1920x1080 canvas.
std::vector<core::DrawCommand> OverlayScene() {
    // Order matters: later commands paint over earlier ones, and a clip holds from its push to its
    // pop.
    std::vector<core::DrawCommand> list;
    list.emplace_back(core::FilledRectData{{80, 80, 760, 420}, {0.1f, 0.15f, 0.3f, 1}});
    list.emplace_back(core::RoundedRectData{{120, 120, 680, 140}, {0.9f, 0.6f, 0.1f, 1}, 40});
    list.emplace_back(core::TextData{"Orlith Hold", {150, 140}, 96, {1, 1, 1, 1}, false});
    list.emplace_back(core::LineData{{100, 600}, {1800, 640}, {0.2f, 0.9f, 0.3f, 1}, 12});
    list.emplace_back(core::LineData{{100, 1000}, {1800, 700}, {0.9f, 0.2f, 0.3f, 1}, 6});
    // Leaves x 1000 to 1400 and y 100 to 400 visible. The rectangle below reaches past all four
    // sides, and the text starts at x = 950, so its beginning is cut off.
    list.emplace_back(core::PushClipData{{1000, 100, 400, 300}, true});
    list.emplace_back(core::FilledRectData{{900, 50, 800, 600}, {0.3f, 0.8f, 0.9f, 1}});
    list.emplace_back(core::TextData{"clipped panel text", {950, 200}, 64, {0, 0, 0, 1}, false});
    // Without this the last shape, which starts at y = 780, would fall wholly outside the clip and
    // vanish.
    list.emplace_back(core::PopClipData{});
    // The radius is half the height of 200, so the short ends become half circles.
    list.emplace_back(core::RoundedRectData{{1200, 780, 500, 200}, {0.6f, 0.3f, 0.9f, 1}, 100});
    return list;
}

TEST(RendererUIScreenshotTest, OverlayMatchesItsBaseline) {
    // Comes before SDL_Init, which connects to the display.
    ASSERT_TRUE(XvfbDisplay::Ensure());
    // The Vulkan loader reads this when the instance is created, so it must be set before
    // Initialize.
    const ScopedEnv validationLayer{"VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation"};
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // A sixth of the canvas in both directions, so shapes keep their proportions and the 12-unit
    // line is about 2 pixels thick.
    SDL_Window* window = SDL_CreateWindow("ui", 0, 0, 320, 180, SDL_WINDOW_VULKAN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    TempDir dir;
    {
        // The inner scope ends the renderer before its window and SDL go away.
        rhi::Renderer renderer;
        ASSERT_TRUE(renderer.Initialize(window, 320, 180));
        const auto font = rhi::GetEmbeddedUIFont();
        ASSERT_TRUE(renderer.LoadFontFromMemory(font.data(), font.size(), 64.0f, 1024));
        // Submitted by pointer, so the list is kept alive across both frames.
        const std::vector<core::DrawCommand> overlay = OverlayScene();
        for (int frame = 0; frame < 2; ++frame) {
            renderer.BeginFrame();
            ASSERT_TRUE(renderer.IsFrameBegun());
            renderer.SubmitUI({&overlay, false});
            if (frame == 1) {
                // Must be asked for while the frame is open; the PNG is written after EndFrame.
                renderer.RequestSwapchainCapture();
            }
            renderer.EndFrame();
        }
        ASSERT_TRUE(renderer.CaptureSwapchainToPNG(dir / "ui.png"));
        ExpectDeviceValidationClean(*renderer.device);
        renderer.Shutdown();
    }
    SDL_DestroyWindow(window);
    SDL_Quit();

    // KAVO_SOURCE_DIR must be set to the source root, since the baseline is read from the source
    // tree.
    const std::filesystem::path baseline =
        std::filesystem::path(std::getenv("KAVO_SOURCE_DIR")) / "tests/rhi/baselines/ui_overlay.png";
    const ImageDifference diff = CompareWithBaseline(dir / "ui.png", baseline, 24);
    EXPECT_TRUE(diff.Matches()) << diff.Describe() << ": " << baseline;
}

}  // namespace
}  // namespace kavo::test
