#pragma once

#include "engine/ui/widgets/label.h"

namespace kavo::ui {

/// A label its owner places by hand (the inventory's drag ghost): layout
/// leaves its rect and children alone.
class DragGhostLabel : public Label {
public:
    using Label::Label;
    void Layout(const core::DrawRect& parent) override;
};

}  // namespace kavo::ui
