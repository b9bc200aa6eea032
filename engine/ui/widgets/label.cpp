#include "engine/ui/widgets/label.h"

#include "engine/ui/draw_list.h"

namespace kavo::ui {

Label::Label(std::string widgetName, std::string labelText)
    : Widget(std::move(widgetName)), text(std::move(labelText)) {}

void Label::DrawText(DrawList& list) const {
    if (centered) {
        list.AddTextCentered(text, {rect.x + rect.w / 2.0f, rect.y}, size, color);
    } else {
        list.AddText(text, {rect.x, rect.y}, size, color);
    }
}

void Label::Draw(DrawList& list) const {
    if (!IsVisible()) {
        return;
    }
    DrawText(list);
    DrawChildren(list);
}

}  // namespace kavo::ui
