#pragma once

#include <string>

namespace kavo::test {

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
