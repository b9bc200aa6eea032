#pragma once

#include "engine/ui/widgets/widget.h"

namespace kavo::ui {

/// Stacks its children vertically or horizontally with `spacing` between
/// them. A child with a stack length (`Widget::stackLength`) takes that
/// length; the other children that are not collapsed divide what is left
/// equally. A share turns negative when the content is shorter than the
/// fixed lengths and the spacing.
class StackPanel : public Widget {
public:
    StackPanel(std::string name, bool vertical);

    void Layout(const core::DrawRect& parent) override;

    bool vertical = true;
    float spacing = 0.0f;  // canvas units between neighbours
};

}  // namespace kavo::ui
