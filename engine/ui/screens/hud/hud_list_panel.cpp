/*
 * Draws the entries as bars with text on top, taking the row from the entry's index and both
 * opacities from its fade, then draws the child widgets.
 */
#include "engine/ui/screens/hud/hud_list_panel.h"

#include "engine/ui/draw_list.h"

namespace kavo::screens {

void HUDListPanel::Layout(const core::DrawRect&) {}

void HUDListPanel::Draw(ui::DrawList& list) const {
    if (!IsVisible()) {
        return;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const HUDListEntry& entry = entries[i];
        if (!(entry.fade > 0.0f)) {
            continue;
        }
        // Entry 2 starts at rect.y + 52, and the 23-unit bar leaves a gap of 3 before the next.
        const float top = rect.y + 26.0f * static_cast<float>(i);
        list.AddFilledRect({rect.x, top, rect.w, 23.0f}, {0.05f, 0.06f, 0.09f, 0.5f * entry.fade});
        list.AddText(entry.text, {rect.x + 6.0f, top + 4.0f}, 17.0f,
                     {entry.color.r, entry.color.g, entry.color.b, entry.color.a * entry.fade});
    }
    DrawChildren(list);
}

}  // namespace kavo::screens
