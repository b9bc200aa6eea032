/*
 * Draws the text from the label's rect and fields, with an optional band behind it. The band is
 * added before the text so that it lies underneath, and its size is measured from the text rather
 * than taken from the rect.
 */
#include "engine/ui/widgets/label.h"

#include "engine/ui/draw_list.h"
#include "engine/ui/text_measure.h"

namespace kavo::ui {
namespace {

constexpr float kBackingPadX = 8.0f;
constexpr float kBackingPadY = 3.0f;
constexpr float kBackingRadius = 4.0f;

}  // namespace

Label::Label(std::string widgetName, std::string labelText)
    : Widget(std::move(widgetName)), text(std::move(labelText)) {}

void Label::DrawText(DrawList& list) const {
    if (backing.a > 0.0f && !text.empty()) {
        const float width = MeasureTextWidth(text, size);
        // With rect.x 100, rect.w 200 and text 60 wide, left is 170 and the padded band runs from
        // 162 to 238.
        const float left = centered ? rect.x + (rect.w - width) / 2.0f : rect.x;
        list.AddRect({left - kBackingPadX, rect.y - kBackingPadY, width + 2.0f * kBackingPadX,
                      MeasureTextHeight(text, size) + 2.0f * kBackingPadY},
                     backing, kBackingRadius);
    }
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
