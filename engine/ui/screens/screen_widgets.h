#pragma once

#include <initializer_list>
#include <string>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

namespace kavo::ui {
class Button;
class Label;
class Widget;
}  // namespace kavo::ui

namespace kavo::screens {

/// Appends a label of the given glyph size and colour to the parent.
ui::Label* AddStyledLabel(ui::Widget& parent, std::string name, std::string text, float size, const glm::vec4& color);

/// Runs the first of the buttons that is the widget under the canvas point
/// (a null button is skipped); false when none is. Nothing of the tree is
/// touched after the click, which may rebuild it or take its screen off the
/// stack.
bool ClickButtonAt(ui::Widget* root, glm::vec2 point, std::initializer_list<ui::Button*> buttons);

}  // namespace kavo::screens
