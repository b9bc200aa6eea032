#pragma once

#include <functional>

#include "engine/ui/widgets/widget.h"

namespace kavo::ui {

/// A grey face with a label and a click action its screen runs when the
/// button is pressed.
class Button : public Widget {
public:
    Button(std::string name, std::string label);

    void Draw(DrawList& list) const override;
    [[nodiscard]] Button* AsButton() override { return this; }

    /// Replaces the click action (the previous one is destroyed).
    void SetOnClick(std::function<void()> action) { onClick = std::move(action); }
    /// Runs the click action when one is set. The action may rebuild the tree
    /// that holds this button, so it runs from a copy.
    void Click() const;

    std::string label;
    std::function<void()> onClick;  // may be empty
    bool hovered = false;
    bool pressed = false;
};

}  // namespace kavo::ui
