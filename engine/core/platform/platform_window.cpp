/*
 * Wraps one SDL window and mirrors its state in plain fields that the getters read without asking
 * SDL. Create starts SDL, opens the window and resets those fields; PumpEvents then updates size,
 * minimised and quit state from the event queue, handing each event to the listener first. The two
 * mode setters change their field only after SDL accepts the switch. A non-null `window` is the
 * mark that SDL is running for this object, and Destroy relies on it.
 */
#include "engine/core/platform/platform_window.h"

#include <cstdio>

#include <SDL2/SDL.h>

namespace kavo::core {
namespace {

// SDL2's desktop full screen matches what SDL3 means by a full-screen window
// without an explicit display mode: borderless, at the desktop resolution.
constexpr Uint32 kFullscreenFlag = SDL_WINDOW_FULLSCREEN_DESKTOP;

}  // namespace

PlatformWindow::~PlatformWindow() {
    Destroy();
    eventListener = nullptr;
}

// A second call tears down the first window, and SDL with it, before starting again. The listener
// is kept, so it need not be set anew.
bool PlatformWindow::Create(const WindowDesc& desc) {
    if (window != nullptr) {
        Destroy();
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        return false;
    }
    // Game controllers are optional: a machine without them still gets a window.
    (void)SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);

    Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI;
    if (desc.resizable) {
        flags |= SDL_WINDOW_RESIZABLE;
    }
    if (desc.maximized) {
        flags |= SDL_WINDOW_MAXIMIZED;
    }
    if (desc.fullscreen) {
        flags |= kFullscreenFlag;
    }
    window = SDL_CreateWindow(desc.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, desc.width,
                              desc.height, flags | SDL_WINDOW_VULKAN);
    // Recorded before the fallback below, so a plain window leaves it false.
    vulkanCapable = window != nullptr;
    if (window == nullptr) {
        const char* error = SDL_GetError();
        if (error != nullptr && error[0] != '\0') {
            std::fprintf(stderr, "[PAL] Vulkan window failed: %s\n", error);
        }
        window = SDL_CreateWindow(desc.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, desc.width,
                                  desc.height, flags);
        if (window == nullptr) {
            // Destroy returns early while `window` is null, so SDL has to be shut down here.
            SDL_Quit();
            return false;
        }
    }

    SDL_StartTextInput();

    int w = 0;
    int h = 0;
    SDL_GetWindowSizeInPixels(window, &w, &h);
    // When SDL reports no size, the requested one stands in, so the size is not left at zero.
    pixelWidth = w > 0 ? w : desc.width;
    pixelHeight = h > 0 ? h : desc.height;
    minimized = false;
    // Without this reset, a window opened after an earlier quit would make PumpEvents return false
    // at once.
    quitRequested = false;
    relativeMouse = false;
    fullscreen = desc.fullscreen;
    return true;
}

void PlatformWindow::Destroy() {
    if (window == nullptr) {
        return;
    }
    SDL_DestroyWindow(window);
    // Nulling the pointer makes a repeated call harmless, such as the destructor's after an
    // explicit Destroy.
    window = nullptr;
    SDL_Quit();
}

// The queue is emptied even after a quit is seen, so the listener still gets the events behind it.
bool PlatformWindow::PumpEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        if (eventListener) {
            eventListener(event);
        }
        if (event.type == SDL_QUIT) {
            quitRequested = true;
        } else if (event.type == SDL_WINDOWEVENT) {
            switch (event.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    quitRequested = true;
                    break;
                case SDL_WINDOWEVENT_RESIZED:
                    pixelWidth = event.window.data1;
                    pixelHeight = event.window.data2;
                    break;
                case SDL_WINDOWEVENT_MINIMIZED:
                    minimized = true;
                    break;
                case SDL_WINDOWEVENT_RESTORED:
                // SDL2 reports a minimised window coming back to its maximised
                // state as "maximized" and never as "restored".
                case SDL_WINDOWEVENT_MAXIMIZED:
                    minimized = false;
                    break;
                default:
                    break;
            }
        }
    }
    return !quitRequested;
}

void PlatformWindow::SetFullscreen(bool on) {
    if (window == nullptr || fullscreen == on) {
        return;
    }
    if (SDL_SetWindowFullscreen(window, on ? kFullscreenFlag : 0) != 0) {
        std::fprintf(stderr, "[PAL] SDL_SetWindowFullscreen failed: %s\n", SDL_GetError());
        return;
    }
    // Reached only on success; after a failure the old value stays, so the same request is tried
    // again next time instead of being skipped as already done.
    fullscreen = on;
}

void PlatformWindow::SetRelativeMouseMode(bool on) {
    if (window == nullptr || relativeMouse == on) {
        return;
    }
    if (SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE) != 0) {
        std::fprintf(stderr, "[PAL] SDL_SetWindowRelativeMouseMode failed: %s\n", SDL_GetError());
        return;
    }
    relativeMouse = on;
}

float PlatformWindow::GetDisplayScale() const {
    if (window == nullptr) {
        return 1.0f;
    }
    // Back-ends with high-density pixels report more pixels than window units;
    // elsewhere (X11) the scale comes from the display's DPI against the
    // conventional 96.
    int windowW = 0;
    int windowH = 0;
    int pixelW = 0;
    int pixelH = 0;
    SDL_GetWindowSize(window, &windowW, &windowH);
    SDL_GetWindowSizeInPixels(window, &pixelW, &pixelH);
    if (windowW > 0 && pixelW > windowW) {
        // For example, 2560 pixels across a window 1280 units wide give 2.0.
        return static_cast<float>(pixelW) / static_cast<float>(windowW);
    }
    const int display = SDL_GetWindowDisplayIndex(window);
    float horizontalDpi = 0.0f;
    // A display reporting 144 DPI gives 144 / 96 = 1.5; a failed query or a DPI of zero falls
    // through to 1.0.
    if (display >= 0 && SDL_GetDisplayDPI(display, nullptr, &horizontalDpi, nullptr) == 0 && horizontalDpi > 0.0f) {
        return horizontalDpi / 96.0f;
    }
    return 1.0f;
}

}  // namespace kavo::core
