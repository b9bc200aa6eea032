/*
 * Keeps a length-limited text and draws it below its prompt, at fixed offsets from the top of the
 * rect.
 */
#include "engine/ui/widgets/text_input.h"

#include "engine/ui/draw_list.h"

namespace kavo::ui {

TextInput::TextInput(std::string widgetName, std::string promptText, std::uint32_t maxBytes)
    : Widget(std::move(widgetName)), prompt(std::move(promptText)), maxLength(maxBytes) {}

void TextInput::SetText(std::string value) {
    if (value.size() > maxLength) {
        value.resize(maxLength);
    }
    text = std::move(value);
}

void TextInput::Draw(DrawList& list) const {
    if (!IsVisible()) {
        return;
    }
    constexpr glm::vec4 kWhite{1.0f, 1.0f, 1.0f, 1.0f};
    list.AddText(prompt, {rect.x, rect.y}, 14.0f, kWhite);
    // The box spans 18 to 42 units below the top whatever rect.h is, so layout changes its place
    // and width but not its height.
    list.AddFilledRect({rect.x, rect.y + 18.0f, rect.w, 24.0f}, {0.15f, 0.15f, 0.15f, 1.0f});
    list.AddText(text, {rect.x + 4.0f, rect.y + 30.0f}, 14.0f, kWhite);
    DrawChildren(list);
}

}  // namespace kavo::ui
