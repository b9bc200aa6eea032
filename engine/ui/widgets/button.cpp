#include "engine/ui/widgets/button.h"

#include "engine/ui/draw_list.h"

namespace kavo::ui {
namespace {

constexpr float kLabelSize = 14.0f;

}  // namespace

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
    // Centred both ways: the glyph band of the line (one size high) in the
    // middle of the face.
    const float top = rect.y + (rect.h - kLabelSize) / 2.0f;
    list.AddTextCentered(label, {rect.x + rect.w / 2.0f, top}, kLabelSize, {1.0f, 1.0f, 1.0f, 1.0f});
    DrawChildren(list);
}

}  // namespace kavo::ui
