#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/core/log_throttle.h"
#include "engine/ui/screens/screen.h"

namespace kavo::ui {
class DrawList;
}

namespace kavo::screens {

/// Owns every registered screen (one per id) and keeps the stack of the
/// screens shown, bottom first. Logs every change in the "App" category.
/// Destroying the manager destroys the screens without calling OnExit. Main
/// thread only.
class ScreenManager {
public:
    ScreenManager();
    ~ScreenManager();
    ScreenManager(const ScreenManager&) = delete;
    ScreenManager& operator=(const ScreenManager&) = delete;

    /// Stores the screen under its id, destroying one registered there
    /// before. A replaced screen that is still stacked is taken off the stack
    /// first (with its OnExit), so the stack never points at a destroyed
    /// screen. A null screen is ignored.
    void RegisterScreen(std::unique_ptr<Screen> screen);
    /// Puts the registered screen on top and enters it; warns and does
    /// nothing when the id is unknown or the screen is already stacked.
    void PushScreen(std::uint8_t id);
    /// Exits and removes the top screen; warns on an empty stack.
    void PopScreen();
    /// Exits every stacked screen from the top down, then shows only the
    /// target; warns and changes nothing when the id is unknown.
    void SwitchTo(std::uint8_t id);

    /// The registered screen, or null.
    [[nodiscard]] Screen* FindScreen(std::uint8_t id) const;
    /// The top screen, or null when the stack is empty.
    [[nodiscard]] Screen* GetTopScreen() const { return m_stack.empty() ? nullptr : m_stack.back(); }
    /// The stacked screens, bottom first.
    [[nodiscard]] const std::vector<Screen*>& GetStack() const { return m_stack; }
    [[nodiscard]] std::size_t GetRegisteredCount() const { return m_registry.size(); }

    /// Update on every stacked screen, from the top down. A screen taken off
    /// the stack by an earlier update is skipped.
    void UpdateScreens(double dt);
    /// Draw on the topmost opaque screen (or the bottom one when none is
    /// opaque) and every screen above it, bottom to top.
    void DrawScreens(ui::DrawList& list);

private:
    [[nodiscard]] bool IsStacked(const Screen* screen) const;

    std::map<std::uint8_t, std::unique_ptr<Screen>> m_registry;
    std::vector<Screen*> m_stack;  // non-owning, bottom first, each screen at most once
    // A script may push in a loop: refused pushes are paced, not a line a call.
    core::LogThrottle m_refusedPushes{1.0, 32};
};

}  // namespace kavo::screens
