/*
 * Helpers shared by the screens: one adds a styled label to a tree, the other passes a press at a
 * canvas point to a button.
 */
#include "engine/ui/screens/screen_widgets.h"

#include "engine/ui/widgets/button.h"
#include "engine/ui/widgets/label.h"

namespace kavo::screens {

ui::Label* AddStyledLabel(ui::Widget& parent, std::string name, std::string text, float size, const glm::vec4& color) {
    ui::Label* label = parent.Add<ui::Label>(std::move(name), std::move(text));
    label->size = size;
    label->color = color;
    return label;
}

bool ClickButtonAt(ui::Widget* root, glm::vec2 point, std::initializer_list<ui::Button*> buttons) {
    const ui::Widget* hit = ui::HitTestWidgets(root, point.x, point.y);
    if (hit == nullptr) {
        return false;
    }
    for (ui::Button* button : buttons) {
        // Matches ids, not addresses, so a button's id must be unique in the tree.
        if (button != nullptr && hit->id == button->id) {
            button->Click();
            return true;
        }
    }
    return false;
}

}  // namespace kavo::screens
