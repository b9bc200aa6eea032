#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/ui/screens/screen.h"

namespace kavo::core {
class InputSystem;
}

namespace kavo::screens {

/// One row of a menu: an action row (action only) or an option row (adjust
/// and value only). Empty callbacks are skipped.
struct MenuItem {
    std::string label;
    std::function<void()> action;
    std::function<void(std::int32_t direction)> adjust;  // -1 or +1
    std::function<std::string()> value;                  // the option's value as shown
};

/// The engine's list menu: a title, an optional status line, optional
/// information lines and a vertical list of action and option rows, drawn
/// straight into the draw list on the canvas. Its owner (a game module, the
/// script host) feeds it input once per frame while it is on top; every
/// effect goes through the owner's callbacks.
class MenuScreen : public Screen {
public:
    MenuScreen(std::uint8_t id, std::string title, float backdrop);

    void OnEnter() override;
    void OnExit() override;
    void Draw(ui::DrawList& list) override;
    /// Opaque when the backdrop is 0.8 or more.
    [[nodiscard]] bool IsOpaque() const override;
    using Screen::HandleInput;

    void AddItem(std::string label, std::function<void()> action);
    void AddOption(std::string label, std::function<std::string()> value,
                   std::function<void(std::int32_t direction)> adjust);
    void SetStatus(std::function<std::string()> status) { m_status = std::move(status); }
    void SetOnBack(std::function<void()> onBack) { m_onBack = std::move(onBack); }
    /// Feedback for a selection change or an adjustment, and for an activation.
    void SetSounds(std::function<void()> onMove, std::function<void()> onSelect);
    void SetInfo(std::vector<std::string> info);
    /// Removes every row, info line and callback and selects row 0; title and
    /// backdrop stay.
    void Clear();
    /// Runs `change` on this menu now, or, while the menu is drawing or
    /// handling input, once that is over, in the order asked: a change made
    /// from one of the menu's own callbacks (a script redefining its menu)
    /// would otherwise free the callback while it runs and the rows while
    /// they are read.
    void Change(std::function<void(MenuScreen&)> change);

    /// One frame of input: the input system, the window-to-canvas letterbox
    /// and the owner's back edge. Acts on press edges only; the first call
    /// after entering only remembers what is held. A callback may clear or
    /// rebuild this menu: handling stops reading rows once one has.
    void HandleInput(const core::InputSystem& input, float scaleX, float scaleY, float offsetX, float offsetY,
                     bool backPressed);

    /// Canvas y of the top of row i, for the current rows, status and info
    /// lines.
    [[nodiscard]] float RowTop(std::size_t i) const;
    /// Canvas height of every row (64 unless the rows must squeeze to fit).
    [[nodiscard]] float RowHeight() const { return LayoutRows().rowHeight; }
    [[nodiscard]] std::int32_t GetSelected() const { return m_selected; }
    [[nodiscard]] const std::vector<MenuItem>& GetItems() const { return m_items; }
    /// The footer line as drawn.
    [[nodiscard]] std::string FooterText() const;

    std::string title;
    float backdrop = 0.0f;  // opacity 0..1 of the dark backdrop

private:
    // Where the row block stands: its top, the distance from one row's top
    // to the next, each row's height and the whole block's height.
    struct RowLayout {
        float top = 0.0f;
        float pitch = 80.0f;
        float rowHeight = 64.0f;
        float height = 0.0f;
    };
    [[nodiscard]] RowLayout LayoutRows() const;
    // An option's value as drawn, decorated when selected, and its left x.
    [[nodiscard]] std::string ValueText(const MenuItem& item, bool selected, float& x) const;
    // A shaded band under a centred line of text over the scene.
    void DrawBand(ui::DrawList& list, const std::string& text, float top, float size) const;
    // Runs a copy of the callback (it may replace itself); true when the
    // rows changed meanwhile, so the caller must stop reading them.
    template <typename F, typename... Args>
    [[nodiscard]] bool RunCallback(const F& callback, Args... args);
    [[nodiscard]] std::int32_t HoveredRow(float canvasX, float canvasY) const;
    // Marks the menu busy (drawing or handling input) for its lifetime and
    // applies the changes asked for meanwhile when the outermost one ends.
    class BusyScope;

    std::vector<MenuItem> m_items;
    std::vector<std::string> m_info;
    std::function<std::string()> m_status;
    std::function<void()> m_onBack;
    std::function<void()> m_onMove;
    std::function<void()> m_onSelect;
    std::int32_t m_selected = 0;
    std::uint64_t m_rowsVersion = 0;  // bumped by every change of the rows
    int m_busy = 0;                   // Draw and HandleInput calls in progress
    std::vector<std::function<void(MenuScreen&)>> m_pendingChanges;

    // Input remembered from the previous call.
    bool m_prevUp = false;
    bool m_prevDown = false;
    bool m_prevActivate = false;
    bool m_prevClick = false;
    bool m_prevLeft = false;
    bool m_prevRight = false;
    bool m_prevPadBack = false;
    bool m_primed = false;
    bool m_pointerKnown = false;
    float m_lastPointerX = 0.0f;  // window pixels
    float m_lastPointerY = 0.0f;
};

}  // namespace kavo::screens
