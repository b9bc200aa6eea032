#pragma once

#include "engine/ui/widgets/widget.h"

namespace kavo::screens {

/// The HUD's compass: a strip showing the marks every 30 degrees within 45
/// degrees of the heading, a pointer at the centre and the heading in
/// degrees below it. Keeps the rect it is given.
class HUDCompassStrip : public ui::Widget {
public:
    using Widget::Widget;

    void Layout(const core::DrawRect& parent) override;
    void Draw(ui::DrawList& list) const override;

    float heading = 0.0f;  // degrees clockwise from north
};

}  // namespace kavo::screens
