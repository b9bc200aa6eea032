#include "engine/ui/widgets/stack_panel.h"

namespace kavo::ui {

StackPanel::StackPanel(std::string widgetName, bool isVertical) : Widget(std::move(widgetName)), vertical(isVertical) {}

void StackPanel::Layout(const core::DrawRect& parentRect) {
    rect = MarginRect(parentRect);
    const core::DrawRect content = ContentRect();
    int n = 0;
    for (const auto& child : children) {
        n += child->visibility != Visibility::Collapsed ? 1 : 0;
    }
    if (n == 0) {
        return;
    }
    const float length = vertical ? content.h : content.w;
    const float share = (length - spacing * static_cast<float>(n - 1)) / static_cast<float>(n);
    int k = 0;
    for (const auto& child : children) {
        if (child->visibility == Visibility::Collapsed) {
            continue;
        }
        const float offset = static_cast<float>(k++) * (share + spacing);
        child->Layout(vertical ? core::DrawRect{content.x, content.y + offset, content.w, share}
                               : core::DrawRect{content.x + offset, content.y, share, content.h});
    }
}

}  // namespace kavo::ui
