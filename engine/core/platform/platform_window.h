#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Only the platform layer (and the few callers that need the native window,
// such as the Vulkan surface and the input feeder) see SDL's own headers.
struct SDL_Window;
union SDL_Event;

namespace kavo::core {

/// What PlatformWindow::Create asks for.
struct WindowDesc {
    std::string title;
    std::int32_t width = 1280;  // window units
    std::int32_t height = 720;  // window units
    bool resizable = true;
    bool maximized = false;
    bool fullscreen = false;
};

/// The engine's one OS window and its event pump, on SDL. Main thread only.
/// Failures of the layer go to standard error with the prefix "[PAL] ".
class PlatformWindow {
public:
    /// Called with every SDL event before the window's own bookkeeping.
    using EventListener = std::function<void(const SDL_Event&)>;

    PlatformWindow() = default;
    /// Destroys a window that still exists (and shuts SDL down), then releases
    /// the listener.
    ~PlatformWindow();
    PlatformWindow(const PlatformWindow&) = delete;
    PlatformWindow& operator=(const PlatformWindow&) = delete;

    /// Starts SDL video and game controllers and opens the window, asking for
    /// Vulkan support first and falling back to a plain window. Text input is
    /// on from the start. False when SDL or both windows fail.
    [[nodiscard]] bool Create(const WindowDesc& desc);

    /// Destroys the window and shuts SDL down; does nothing without a window.
    void Destroy();

    /// Drains SDL's event queue: quit and close requests, resize, minimise and
    /// restore. False once a quit or close was seen (it stays false).
    bool PumpEvents();

    /// Replaces the event listener; an empty one clears it.
    void SetEventListener(EventListener listener) { eventListener = std::move(listener); }

    /// Switches borderless full screen; no SDL call when already in that state.
    void SetFullscreen(bool on);
    /// Switches relative mouse mode; no SDL call when already in that state.
    void SetRelativeMouseMode(bool on);

    /// The display scale of the window (1.0 when unknown or without a window).
    [[nodiscard]] float GetDisplayScale() const;

    [[nodiscard]] std::int32_t GetPixelWidth() const { return pixelWidth; }
    [[nodiscard]] std::int32_t GetPixelHeight() const { return pixelHeight; }
    [[nodiscard]] bool IsFullscreen() const { return fullscreen; }
    [[nodiscard]] bool IsMinimized() const { return minimized; }
    [[nodiscard]] bool IsQuitRequested() const { return quitRequested; }
    [[nodiscard]] bool IsRelativeMouseMode() const { return relativeMouse; }
    /// Whether the window was created with Vulkan support.
    [[nodiscard]] bool HasVulkan() const { return vulkanCapable; }
    /// The SDL window (null before Create and after Destroy), for the Vulkan
    /// surface and the input feeder.
    [[nodiscard]] SDL_Window* GetSDLWindow() const { return window; }

private:
    SDL_Window* window = nullptr;
    EventListener eventListener;
    std::int32_t pixelWidth = 0;
    std::int32_t pixelHeight = 0;
    bool minimized = false;
    bool quitRequested = false;
    bool vulkanCapable = false;
    bool relativeMouse = false;
    bool fullscreen = false;
};

}  // namespace kavo::core
