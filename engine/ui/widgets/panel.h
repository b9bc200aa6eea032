#pragma once

#include <glm/vec4.hpp>

#include "engine/ui/widgets/widget.h"

namespace kavo::ui {

/// A box with an optional background and border. A panel keeps a rect of
/// positive size once it has one (set by its owner or by an earlier layout),
/// and lays out each child in that child's own rect when it has a positive
/// size, else in the panel's content rect.
class Panel : public Widget {
public:
    using Widget::Widget;

    void Layout(const core::DrawRect& parent) override;
    void Draw(DrawList& list) const override;

    glm::vec4 backgroundColor{0.0f, 0.0f, 0.0f, 0.0f};  // drawn only with alpha above 0
    glm::vec4 borderColor{1.0f, 1.0f, 1.0f, 1.0f};
    float borderThickness = 0.0f;  // no border unless above 0

protected:
    /// Background and border, without the visibility test or children.
    void DrawFrame(DrawList& list) const;
};

}  // namespace kavo::ui
