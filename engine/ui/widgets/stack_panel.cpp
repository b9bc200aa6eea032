/*
 * Lays out in two passes: the first counts the children and sums the fixed lengths, the second
 * walks them in the same order and gives each its slot. Both passes must skip the same collapsed
 * children, or the offsets would not match the shares.
 */
#include "engine/ui/widgets/stack_panel.h"

namespace kavo::ui {

StackPanel::StackPanel(std::string widgetName, bool isVertical) : Widget(std::move(widgetName)), vertical(isVertical) {}

void StackPanel::Layout(const core::DrawRect& parentRect) {
    rect = MarginRect(parentRect);
    const core::DrawRect content = ContentRect();
    // Children with a stack length keep it; the others divide the rest
    // equally, so a title or a button row keeps its height however many
    // lines share the remaining space.
    int n = 0;
    int shared = 0;
    float fixed = 0.0f;
    for (const auto& child : children) {
        if (child->visibility == Visibility::Collapsed) {
            continue;
        }
        ++n;
        if (child->stackLength > 0.0f) {
            fixed += child->stackLength;
        } else {
            ++shared;
        }
    }
    if (n == 0) {
        return;
    }
    const float length = vertical ? content.h : content.w;
    // Content 100 long with spacing 10, a fixed child of 30 and two sharing ones leaves 100 - 30 -
    // 20 = 50, so each share is 25; in that order the offsets are 0, 40 and 75.
    const float rest = length - fixed - spacing * static_cast<float>(n - 1);
    // Without sharing children the division by zero is avoided, and leftover length stays empty at
    // the end.
    const float share = shared > 0 ? rest / static_cast<float>(shared) : 0.0f;
    float fixedBefore = 0.0f;
    int sharedBefore = 0;
    int k = 0;
    for (const auto& child : children) {
        if (child->visibility == Visibility::Collapsed) {
            continue;
        }
        const float offset = fixedBefore + static_cast<float>(sharedBefore) * share + static_cast<float>(k) * spacing;
        const bool isFixed = child->stackLength > 0.0f;
        const float size = isFixed ? child->stackLength : share;
        child->Layout(vertical ? core::DrawRect{content.x, content.y + offset, content.w, size}
                               : core::DrawRect{content.x + offset, content.y, size, content.h});
        fixedBefore += isFixed ? size : 0.0f;
        sharedBefore += isFixed ? 0 : 1;
        ++k;
    }
}

}  // namespace kavo::ui
