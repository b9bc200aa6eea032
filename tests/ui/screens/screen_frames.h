#pragma once

// Frames of input offered to a screen as the engine's frame offers them:
// every call is one frame, and the states not named are up.

#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

#include "engine/core/input/input_system.h"
#include "engine/ui/screens/screen.h"
#include "engine/ui/screens/screen_input.h"
#include "engine/ui/widgets/widget.h"

namespace kavo::test {

/// The first widget of the name in tree order, null when none.
inline const ui::Widget* FindWidget(const ui::Widget& root, const std::string& name) {
    if (root.name == name) {
        return &root;
    }
    for (const auto& child : root.children) {
        if (const ui::Widget* found = FindWidget(*child, name)) {
            return found;
        }
    }
    return nullptr;
}

class ScreenFrames {
public:
    explicit ScreenFrames(screens::Screen& screen) : m_screen(screen) {}

    /// One frame with the pointer at (x, y) on the canvas, the left button
    /// down or up and the keys held.
    void Frame(float x, float y, bool leftDown, std::initializer_list<core::KeyCode> held = {}) {
        m_input.BeginFrame();
        m_input.SetMousePosition(x, y);
        m_input.SetMouseButtonDown(core::MouseButton::Left, leftDown);
        for (int k = 0; k < static_cast<int>(core::kKeyCount); ++k) {
            const auto key = static_cast<core::KeyCode>(k);
            bool down = false;
            for (const core::KeyCode h : held) {
                down = down || h == key;
            }
            m_input.SetKeyDown(key, down);
        }
        EXPECT_TRUE(m_screen.HandleInput({&m_input, {}, false}));
    }
    /// A press and a release at the point, over two frames.
    void Click(float x, float y) {
        Frame(x, y, true);
        Frame(x, y, false);
    }
    /// A press and a release at the centre of the widget.
    void Click(const ui::Widget& widget) { Click(widget.rect.x + widget.rect.w / 2, widget.rect.y + widget.rect.h / 2); }
    /// A key pressed and released over two frames.
    void Tap(core::KeyCode key) {
        Frame(-1.0f, -1.0f, false, {key});
        Frame(-1.0f, -1.0f, false);
    }

private:
    screens::Screen& m_screen;
    core::InputSystem m_input;
};

}  // namespace kavo::test
