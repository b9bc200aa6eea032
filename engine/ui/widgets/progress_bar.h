#pragma once

#include <glm/vec4.hpp>

#include "engine/ui/widgets/widget.h"

namespace kavo::ui {

/// A filled bar: the background over the whole rect, the fill over the first
/// `value` of its width. The value is drawn as given, not clamped.
class ProgressBar : public Widget {
public:
    using Widget::Widget;

    void Draw(DrawList& list) const override;

    float value = 0.0f;  // fraction of the width filled
    glm::vec4 fillColor{0.0f, 1.0f, 0.0f, 1.0f};
    glm::vec4 backgroundColor{0.2f, 0.2f, 0.2f, 1.0f};
};

}  // namespace kavo::ui
