/*
 * Drives a real SDL window on an X display and compares the wrapper's own record of size,
 * minimised state, full screen and mouse mode with what SDL reports. Events are pushed into SDL's
 * queue and take effect when PumpEvents hands them first to the listener and then to the window's
 * bookkeeping. Standard error is captured around Create in the start-up tests, because it is where
 * a failed Vulkan attempt is reported.
 */
#include "engine/core/platform/platform_window.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/common/ci_requirement.h"
#include "tests/common/scoped_env.h"
#include "tests/common/xvfb_display.h"

namespace kavo::core {
namespace {

using kavo::test::ScopedEnv;

// The tests compare the pixel size with these numbers, so a changed width or height has to be
// changed there too.
WindowDesc SmallWindow() {
    WindowDesc desc;
    desc.title = "KavoEngine test";
    desc.width = 640;
    desc.height = 360;
    return desc;
}

// Queues a notification only; the SDL window itself is not resized or minimised. For a resize,
// data1 and data2 carry the new width and height. SDL_PushEvent gives 1 when the event was queued,
// and a failed ASSERT here ends this helper, not the calling test.
void PushWindowEvent(SDL_Window* window, Uint8 kind, Sint32 data1 = 0, Sint32 data2 = 0) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = SDL_GetWindowID(window);
    event.window.event = kind;
    event.window.data1 = data1;
    event.window.data2 = data2;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
}

class PlatformWindowTest : public ::testing::Test {
protected:
    // Ensures a display before each test body, since creating an SDL window needs a video driver
    // that can start.
    void SetUp() override {
        if (!test::XvfbDisplay::Ensure()) {
            KAVO_SKIP_UNLESS_CI("no X display could be started");
        }
    }
};

TEST_F(PlatformWindowTest, OpensWithVulkanReportsPixelSizeAndTextInputAndCloses) {
    PlatformWindow window;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(window.Create(SmallWindow()));
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_NE(window.GetSDLWindow(), nullptr);
    // Mesa's software device provides the Vulkan loader and X11 surface here.
    EXPECT_TRUE(window.HasVulkan()) << err;
    // A "[PAL] " line would mean that the Vulkan attempt failed and a plain window was opened
    // instead.
    EXPECT_EQ(err.find("[PAL] "), std::string::npos) << err;
    EXPECT_NE(SDL_GetWindowFlags(window.GetSDLWindow()) & SDL_WINDOW_VULKAN, 0u);
    EXPECT_EQ(window.GetPixelWidth(), 640);
    EXPECT_EQ(window.GetPixelHeight(), 360);
    EXPECT_FALSE(window.IsFullscreen());
    EXPECT_FALSE(window.IsMinimized());
    EXPECT_EQ(SDL_IsTextInputActive(), SDL_TRUE);
    EXPECT_GT(window.GetDisplayScale(), 0.0f);
    EXPECT_TRUE(window.PumpEvents());

    window.Destroy();
    EXPECT_EQ(window.GetSDLWindow(), nullptr);
    // Destroy has to shut down SDL's video subsystem as well as the window; afterwards the display
    // scale falls back to 1.
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    EXPECT_EQ(window.GetDisplayScale(), 1.0f);
}

TEST_F(PlatformWindowTest, FallsBackToPlainWindowWithoutVulkan) {
    // A Vulkan loader that cannot be found is what a machine without Vulkan
    // looks like to SDL.
    ScopedEnv env("SDL_VULKAN_LIBRARY", "/nonexistent/libvulkan.so.1");
    // The override is in place before Create, because that is when SDL looks for the Vulkan
    // library.
    PlatformWindow window;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(window.Create(SmallWindow()));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(window.HasVulkan());
    EXPECT_EQ(SDL_GetWindowFlags(window.GetSDLWindow()) & SDL_WINDOW_VULKAN, 0u);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test: the message must be the first thing printed.
    EXPECT_EQ(err.rfind("[PAL] Vulkan window failed: ", 0), 0u) << err;
    EXPECT_EQ(err.back(), '\n');
    EXPECT_EQ(window.GetPixelWidth(), 640);
}

TEST_F(PlatformWindowTest, FailsQuietlyWhenVideoCannotStart) {
    ScopedEnv env("SDL_VIDEODRIVER", "no-such-driver");
    PlatformWindow window;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(window.Create(SmallWindow()));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(window.GetSDLWindow(), nullptr);
}

TEST_F(PlatformWindowTest, PumpsEventsToListenerBeforeBookkeeping) {
    PlatformWindow window;
    ASSERT_TRUE(window.Create(SmallWindow()));
    window.PumpEvents();  // whatever the server sent on mapping

    // Records the window's state as the listener saw it during the call. After PumpEvents returns,
    // the state is already updated and the order could no longer be told.
    struct Seen {
        Uint32 type;
        Uint8 kind;
        std::int32_t widthAtCall;
        bool minimizedAtCall;
    };
    std::vector<Seen> seen;
    window.SetEventListener([&](const SDL_Event& e) {
        // Other event types are left out so that the exact count checked below depends on window
        // and quit events alone.
        if (e.type == SDL_WINDOWEVENT || e.type == SDL_QUIT) {
            // SDL_Event is a union, so the window member is read only for a window event; a quit
            // is stored with kind 0.
            seen.push_back({e.type, e.type == SDL_WINDOWEVENT ? e.window.event : Uint8{0}, window.GetPixelWidth(),
                            window.IsMinimized()});
        }
    });

    SDL_Window* sdl = window.GetSDLWindow();
    PushWindowEvent(sdl, SDL_WINDOWEVENT_RESIZED, 800, 450);
    PushWindowEvent(sdl, SDL_WINDOWEVENT_MINIMIZED);
    EXPECT_TRUE(window.PumpEvents());
    EXPECT_EQ(window.GetPixelWidth(), 800);
    EXPECT_EQ(window.GetPixelHeight(), 450);
    EXPECT_TRUE(window.IsMinimized());
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].kind, SDL_WINDOWEVENT_RESIZED);
    EXPECT_EQ(seen[0].widthAtCall, 640);  // the listener ran before the resize was stored
    // The flag was still false while the minimise event was delivered, although it is true once
    // the pump has finished.
    EXPECT_FALSE(seen[1].minimizedAtCall);

    // Restored, and restored straight back to maximised, both leave minimised.
    PushWindowEvent(sdl, SDL_WINDOWEVENT_RESTORED);
    EXPECT_TRUE(window.PumpEvents());
    EXPECT_FALSE(window.IsMinimized());
    PushWindowEvent(sdl, SDL_WINDOWEVENT_MINIMIZED);
    // No restored event comes between these two, so the maximise event alone has to clear the
    // minimised state.
    PushWindowEvent(sdl, SDL_WINDOWEVENT_MAXIMIZED);
    EXPECT_TRUE(window.PumpEvents());
    EXPECT_FALSE(window.IsMinimized());

    // A close request latches quit; later pumps stay false.
    PushWindowEvent(sdl, SDL_WINDOWEVENT_CLOSE);
    EXPECT_FALSE(window.PumpEvents());
    EXPECT_TRUE(window.IsQuitRequested());
    EXPECT_FALSE(window.PumpEvents());

    // Clearing the listener stops deliveries.
    window.SetEventListener({});
    const std::size_t before = seen.size();
    PushWindowEvent(sdl, SDL_WINDOWEVENT_RESIZED, 320, 200);
    window.PumpEvents();
    EXPECT_EQ(seen.size(), before);
    // The bookkeeping doesn't depend on a listener: the width still follows the event.
    EXPECT_EQ(window.GetPixelWidth(), 320);
}

TEST_F(PlatformWindowTest, QuitEventRequestsQuit) {
    PlatformWindow window;
    ASSERT_TRUE(window.Create(SmallWindow()));
    SDL_Event quit{};
    // Unlike the close request, this event names no window, and it must end the pump loop just the
    // same.
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 1);
    EXPECT_FALSE(window.PumpEvents());
}

TEST_F(PlatformWindowTest, FullscreenAndRelativeMouseSkipRepeatedRequests) {
    PlatformWindow window;
    window.SetFullscreen(true);  // no window yet: nothing happens
    EXPECT_FALSE(window.IsFullscreen());

    ASSERT_TRUE(window.Create(SmallWindow()));
    SDL_Window* sdl = window.GetSDLWindow();
    window.SetFullscreen(true);
    EXPECT_TRUE(window.IsFullscreen());
    EXPECT_NE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);

    // Leave full screen behind the window's back: a second request for full
    // screen must not reach SDL, so the window stays windowed.
    ASSERT_EQ(SDL_SetWindowFullscreen(sdl, 0), 0);
    window.SetFullscreen(true);
    EXPECT_EQ(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
    window.SetFullscreen(false);
    EXPECT_FALSE(window.IsFullscreen());

    window.SetRelativeMouseMode(true);
    EXPECT_TRUE(window.IsRelativeMouseMode());
    EXPECT_EQ(SDL_GetRelativeMouseMode(), SDL_TRUE);
    // The same check as for full screen: SDL's mode is switched off directly while the wrapper
    // still remembers it as on. The repeated request is dropped, so SDL stays off.
    ASSERT_EQ(SDL_SetRelativeMouseMode(SDL_FALSE), 0);
    window.SetRelativeMouseMode(true);
    EXPECT_EQ(SDL_GetRelativeMouseMode(), SDL_FALSE);
    window.SetRelativeMouseMode(false);
    EXPECT_FALSE(window.IsRelativeMouseMode());
}

TEST_F(PlatformWindowTest, CreatesFullscreenWhenAsked) {
    WindowDesc desc = SmallWindow();
    desc.fullscreen = true;
    desc.maximized = true;
    PlatformWindow window;
    ASSERT_TRUE(window.Create(desc));
    EXPECT_TRUE(window.IsFullscreen());
    // The full-screen size comes from the display and not from the 640 by 360 asked for, so only a
    // positive size can be expected.
    EXPECT_GT(window.GetPixelWidth(), 0);
    EXPECT_GT(window.GetPixelHeight(), 0);
}

}  // namespace
}  // namespace kavo::core
