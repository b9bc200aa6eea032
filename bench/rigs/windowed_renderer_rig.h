#pragma once

// A renderer drawing into an SDL window (the benchmarks run under their own
// Xvfb), opened once by a benchmark executable and closed at its exit. The
// shadow map is kept small unless a benchmark asks otherwise: most of them
// time other passes.

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/renderer.h"
#include "tests/common/xvfb_display.h"

namespace kavo::bench {

struct WindowedRendererRig {
    SDL_Window* window = nullptr;
    std::unique_ptr<rhi::Renderer> renderer;

    /// Opens the window and initialises the renderer at its size; a shadow
    /// map size of 0 keeps the renderer's own.
    bool Start(const char* title, unsigned width, unsigned height, std::uint32_t shadowMapSize = 512) {
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            return false;
        }
        window = SDL_CreateWindow(title, 0, 0, static_cast<int>(width), static_cast<int>(height), SDL_WINDOW_VULKAN);
        if (window == nullptr) {
            return false;
        }
        renderer = std::make_unique<rhi::Renderer>();
        if (shadowMapSize != 0) {
            renderer->SetShadowMapResolution(shadowMapSize);
        }
        return renderer->Initialize(window, width, height);
    }
    ~WindowedRendererRig() {
        if (renderer && renderer->device) {
            renderer->device->WaitIdle();
        }
        renderer.reset();
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
        SDL_Quit();
    }
};

/// Whether a display could be had: the one on DISPLAY or a private Xvfb.
inline bool HaveDisplay() {
    static const bool display = test::XvfbDisplay::Ensure();
    return display;
}

/// The executable's one rig of type Rig (a WindowedRendererRig or a struct
/// that holds one), started on the first call by start(rig). Null, with the
/// benchmark skipped and the reason given, when there is no display or the
/// rig did not start; `need` says what the benchmarks need of the renderer.
/// Call it from one place per executable: each call site has its own rig.
template <typename Rig, typename StartFn>
Rig* SharedRig(benchmark::State& state, const char* need, StartFn&& start) {
    // The display first, so an Xvfb it starts outlives the rig's window: the
    // other order ends the process with an X I/O error at exit.
    const bool display = HaveDisplay();
    static Rig rig;
    static const bool started = display && start(rig);
    if (!display) {
        state.SkipWithError("no X display: DISPLAY does not answer and Xvfb could not be started");
        return nullptr;
    }
    if (!started) {
        state.SkipWithError((std::string("no renderer with ") + need).c_str());
        return nullptr;
    }
    return &rig;
}

}  // namespace kavo::bench
