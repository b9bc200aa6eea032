#pragma once

// A renderer drawing into an SDL window (the benchmarks run under their own
// Xvfb), opened once by a benchmark executable and closed at its exit. The
// shadow map is kept small: these benchmarks time other passes.

#include <SDL.h>

#include <memory>

#include "engine/rhi/renderer.h"

namespace kavo::bench {

struct WindowedRendererRig {
    SDL_Window* window = nullptr;
    std::unique_ptr<rhi::Renderer> renderer;

    bool Start(const char* title, unsigned width, unsigned height) {
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            return false;
        }
        window = SDL_CreateWindow(title, 0, 0, static_cast<int>(width), static_cast<int>(height), SDL_WINDOW_VULKAN);
        if (window == nullptr) {
            return false;
        }
        renderer = std::make_unique<rhi::Renderer>();
        renderer->SetShadowMapResolution(512);
        return renderer->Initialize(window, width, height);
    }
    ~WindowedRendererRig() {
        renderer.reset();
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
        SDL_Quit();
    }
};

}  // namespace kavo::bench
