#pragma once

#include <string>

namespace kavo::test {

/// One private Xvfb server, stopped when the object goes (or on Stop). The
/// shared display below is one; a test that needs a screen of another size
/// starts its own and hands its display to the programs it runs.
class XvfbServer {
public:
    XvfbServer() = default;
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    /// Starts Xvfb with one screen ("1920x1080x24"), no TCP, on a display
    /// number it picks itself; returns the display (":N") once it accepts
    /// connections, "" on failure. A server already running is stopped first.
    [[nodiscard]] std::string Start(const std::string& screen);
    /// Stops the server (SIGTERM, then SIGKILL after 2 s); nothing when none runs.
    void Stop();

private:
    int m_pid = -1;
};

/// Makes sure the test process has an X display for windows, Vulkan surfaces
/// and whole-engine runs. When DISPLAY is unset or no server answers on it, a
/// private Xvfb (1280x720x24, no TCP) is started on a free display number
/// (Xvfb picks it and reports it once it accepts connections, so parallel test
/// processes never collide) and DISPLAY points at it. XDG_RUNTIME_DIR is set to
/// a private folder when unset. The server is stopped, the folder removed and
/// the environment restored at process exit.
///
/// Call from the main thread (the server is tied to the caller's lifetime):
///   if (!kavo::test::XvfbDisplay::Ensure()) KAVO_SKIP_UNLESS_CI("no X display");
class XvfbDisplay {
public:
    /// True when a display is usable; starts Xvfb on the first call that needs
    /// it. Later calls reuse the outcome of the first.
    [[nodiscard]] static bool Ensure();

    /// The DISPLAY value in use ("" when none).
    [[nodiscard]] static std::string Display();

    /// True when a display name accepts an X connection right now.
    [[nodiscard]] static bool IsUsable(const std::string& display);
};

}  // namespace kavo::test
