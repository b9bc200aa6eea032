#pragma once

#include <glm/vec3.hpp>

#include "engine/ui/widgets/widget.h"

namespace kavo::screens {

/// A full-rect colour flash, drawn while its alpha is above 0. Keeps the
/// rect it is given.
class HUDScreenFlash : public ui::Widget {
public:
    using Widget::Widget;

    void Layout(const core::DrawRect& parent) override;
    void Draw(ui::DrawList& list) const override;

    float alpha = 0.0f;
    glm::vec3 color{1.0f, 1.0f, 1.0f};
    float intensity = 1.0f;  // multiplies the alpha
};

}  // namespace kavo::screens
