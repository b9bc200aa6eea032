#pragma once

#include <cstdint>
#include <memory>

#include "engine/ui/screens/screen_ids.h"
#include "engine/ui/widgets/widget.h"

namespace kavo::ui {
class DrawList;
}

namespace kavo::screens {

struct ScreenInput;

/// One full-screen or overlay piece of the user interface, registered with
/// the screen manager under a one-byte id and shown while it is on the
/// manager's stack. Screens draw on the 1920x1080 virtual canvas. Main thread
/// only.
class Screen {
public:
    explicit Screen(std::uint8_t id) : m_id(id) {}
    virtual ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    /// Right after the screen joined the stack: build the widget tree and
    /// reset the per-visit state; sets the state to active.
    virtual void OnEnter() = 0;
    /// Right before the screen leaves the stack; sets the state to inactive.
    virtual void OnExit() = 0;
    /// Once per frame while stacked; dt in seconds. Does nothing by default.
    virtual void Update(double dt);
    /// Appends the screen's commands on the canvas. By default lays the root
    /// out over the whole canvas and draws it.
    virtual void Draw(ui::DrawList& list);
    /// Offers the frame's input to the screen; true when it consumed it.
    /// False by default.
    [[nodiscard]] virtual bool HandleInput(const ScreenInput& input);
    /// True when the screen covers everything below it. False by default.
    [[nodiscard]] virtual bool IsOpaque() const;

    [[nodiscard]] std::uint8_t GetId() const { return m_id; }
    /// The widget tree, null while the screen is not shown (or draws itself).
    [[nodiscard]] ui::Widget* GetRoot() const { return root.get(); }

    std::uint8_t state = kScreenInactive;
    /// True while another screen is drawn above this one. The manager sets it
    /// before each draw, so a screen can leave out what would show through an
    /// overlay's text.
    bool covered = false;

protected:
    std::unique_ptr<ui::Widget> root;

private:
    const std::uint8_t m_id;
};

}  // namespace kavo::screens
