#include "engine/ui/widgets/button.h"

#include "engine/ui/draw_list.h"

namespace kavo::ui {

Button::Button(std::string widgetName, std::string buttonLabel)
    : Widget(std::move(widgetName)), label(std::move(buttonLabel)) {}

void Button::Click() const {
    if (onClick) {
        const std::function<void()> action = onClick;
        action();
    }
}

void Button::Draw(DrawList& list) const {
    if (!IsVisible()) {
        return;
    }
    const float grey = pressed ? 0.15f : (hovered ? 0.4f : 0.3f);
    list.AddFilledRect(rect, {grey, grey, grey, 1.0f});
    list.AddText(label, {rect.x + rect.w / 2.0f, rect.y + rect.h / 2.0f}, 14.0f, {1.0f, 1.0f, 1.0f, 1.0f});
    DrawChildren(list);
}

}  // namespace kavo::ui
