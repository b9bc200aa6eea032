#pragma once

#include "engine/ui/widgets/widget.h"

namespace kavo::ui {

/// Stacks its children vertically or horizontally, dividing the content
/// rect's length equally among the children that are not collapsed, with
/// `spacing` between them. Children's own sizes are not consulted, and a
/// share turns negative when the content is shorter than the spacing.
class StackPanel : public Widget {
public:
    StackPanel(std::string name, bool vertical);

    void Layout(const core::DrawRect& parent) override;

    bool vertical = true;
    float spacing = 0.0f;  // canvas units between neighbours
};

}  // namespace kavo::ui
