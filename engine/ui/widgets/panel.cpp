/*
 * Sizes a panel that has no rect yet, hands its children their rects, then draws background,
 * border and children in that order, so the children lie over the frame.
 */
#include "engine/ui/widgets/panel.h"

#include "engine/ui/draw_list.h"

namespace kavo::ui {
namespace {

bool HasSize(const core::DrawRect& r) { return r.w > 0.0f && r.h > 0.0f; }

}  // namespace

void Panel::Layout(const core::DrawRect& parentRect) {
    // A panel sized from its parent does not follow later changes of the parent: with side margins
    // of 10 in a parent 800 wide, it stays 780 wide until its width or height is set to zero.
    if (!HasSize(rect)) {
        rect = MarginRect(parentRect);
    }
    const core::DrawRect content = ContentRect();
    for (const auto& child : children) {
        if (child->visibility != Visibility::Collapsed) {
            child->Layout(HasSize(child->rect) ? child->rect : content);
        }
    }
}

void Panel::DrawFrame(DrawList& list) const {
    if (backgroundColor.a > 0.0f) {
        list.AddFilledRect(rect, backgroundColor);
    }
    if (borderThickness > 0.0f) {
        const float x0 = rect.x;
        const float y0 = rect.y;
        const float x1 = rect.x + rect.w;
        const float y1 = rect.y + rect.h;
        list.AddLine({x0, y0}, {x1, y0}, borderColor, borderThickness);
        list.AddLine({x1, y0}, {x1, y1}, borderColor, borderThickness);
        list.AddLine({x1, y1}, {x0, y1}, borderColor, borderThickness);
        list.AddLine({x0, y1}, {x0, y0}, borderColor, borderThickness);
    }
}

void Panel::Draw(DrawList& list) const {
    if (!IsVisible()) {
        return;
    }
    DrawFrame(list);
    DrawChildren(list);
}

}  // namespace kavo::ui
