/*
 * Fills the rect with the flash colour at alpha times intensity, then draws the children; the
 * owner computes the fade.
 */
#include "engine/ui/screens/hud/hud_screen_flash.h"

#include "engine/ui/draw_list.h"

namespace kavo::screens {

void HUDScreenFlash::Layout(const core::DrawRect&) {}

void HUDScreenFlash::Draw(ui::DrawList& list) const {
    if (!IsVisible()) {
        return;
    }
    if (alpha > 0.0f) {
        list.AddFilledRect(rect, {color.r, color.g, color.b, alpha * intensity});
    }
    DrawChildren(list);
}

}  // namespace kavo::screens
