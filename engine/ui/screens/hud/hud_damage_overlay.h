#pragma once

#include <vector>

#include "engine/ui/widgets/widget.h"

namespace kavo::screens {

/// One damage direction shown by the overlay.
struct DamageIndicatorMark {
    float angle = 0.0f;  // degrees clockwise from straight ahead (up on the canvas)
    float alpha = 0.0f;  // 0..1
};

/// The HUD's damage directions: an arrow head per indicator on a circle
/// around the rect's centre, pointing outward toward the damage. Keeps the
/// rect it is given.
class HUDDamageOverlay : public ui::Widget {
public:
    using Widget::Widget;

    void Layout(const core::DrawRect& parent) override;
    void Draw(ui::DrawList& list) const override;

    std::vector<DamageIndicatorMark> indicators;
};

}  // namespace kavo::screens
