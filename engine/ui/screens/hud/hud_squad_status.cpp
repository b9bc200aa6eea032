/*
 * Draws the squad panel top down from the entries, which the owner replaces as members change. A
 * running top edge moves down by the height of each row, since a long name makes its row taller.
 * The child widgets are drawn even when the panel itself is not shown.
 */
#include "engine/ui/screens/hud/hud_squad_status.h"

#include <algorithm>

#include "engine/ui/draw_list.h"
#include "engine/ui/text_measure.h"

namespace kavo::screens {
namespace {

constexpr glm::vec4 kBarColor{0.05f, 0.06f, 0.09f, 0.5f};
constexpr float kNameLeft = 6.0f;
constexpr float kNameSize = 15.0f;
constexpr float kStateLeft = 84.0f;   // from the panel's left edge
constexpr float kStateGap = 10.0f;    // between the name and its state
constexpr float kRightPad = 6.0f;
constexpr float kMinStateWidth = 60.0f;
constexpr float kRowHeight = 27.0f;
constexpr float kSecondLine = 24.0f;  // a state's top under its name, from the row's top

}  // namespace

void HUDSquadStatus::Layout(const core::DrawRect&) {}

void HUDSquadStatus::Draw(ui::DrawList& list) const {
    if (!IsVisible()) {
        return;
    }
    const float x = rect.x;
    const float w = rect.w;
    if (shown && !entries.empty()) {
        list.AddFilledRect({x, rect.y, w, 22.0f}, {0.05f, 0.06f, 0.09f, 0.6f});
        list.AddText("SQUAD", {x + 6.0f, rect.y + 3.0f}, 15.0f, {0.8f, 0.85f, 0.95f, 0.9f});
        float t = rect.y + 24.0f;
        for (const SquadStatusEntry& e : entries) {
            // The state (bar, OUT, DOWNED) starts at x + 84 beside a short
            // name, further right beside a longer one, and on a line of its
            // own under a name that leaves it too little room.
            const float nameEnd = x + kNameLeft + ui::MeasureTextWidth(e.name, kNameSize) + kStateGap;
            float stateX = std::max(x + kStateLeft, nameEnd);
            float stateY = t + 6.0f;
            float rowHeight = kRowHeight;
            // In a 250-wide panel the state must end at x + 244. A name 100 wide puts it at x +
            // 116 with 128 left, so it stays beside the name; a name 180 wide leaves 48, so it
            // moves down and gets 238.
            if (x + w - kRightPad - stateX < kMinStateWidth) {
                stateX = x + kNameLeft;
                stateY = t + kSecondLine;
                // The state moves down by 18 (from 6 to 24) and the row grows by the same 18 to
                // 45, keeping 9 units under the 12-high bar.
                rowHeight = kRowHeight + kSecondLine - 6.0f;
            }
            const float stateW = x + w - kRightPad - stateX;
            list.AddFilledRect({x, t, w, rowHeight}, kBarColor);
            glm::vec4 nameColor = e.color;
            // Only the colour channels are halved, so an Out member's name darkens without
            // becoming more transparent.
            if (e.state == SquadMemberState::Out) {
                nameColor = {e.color.r * 0.5f, e.color.g * 0.5f, e.color.b * 0.5f, e.color.a};
            }
            list.AddText(e.name, {x + kNameLeft, t + 5.0f}, kNameSize, nameColor);
            if (e.state == SquadMemberState::Out) {
                list.AddText("OUT", {stateX, stateY - 1.0f}, 14.0f, {0.55f, 0.55f, 0.6f, 1.0f});
            } else if (e.state == SquadMemberState::Downed) {
                list.AddFilledRect({stateX, stateY, stateW, 12.0f}, {0.2f, 0.16f, 0.05f, 0.9f});
                list.AddText("DOWNED", {stateX + 2.0f, stateY - 1.0f}, 13.0f, {1.0f, 0.8f, 0.25f, 1.0f});
            } else {
                // Clamping keeps the fill inside its track. The limits are exclusive: exactly 0.5
                // is yellow and exactly 0.25 is red.
                const float v = std::clamp(e.health, 0.0f, 1.0f);
                const glm::vec4 fill = v > 0.5f    ? glm::vec4(0.35f, 0.85f, 0.4f, 1.0f)
                                       : v > 0.25f ? glm::vec4(0.9f, 0.8f, 0.2f, 1.0f)
                                                   : glm::vec4(0.9f, 0.3f, 0.25f, 1.0f);
                list.AddFilledRect({stateX, stateY, stateW, 12.0f}, {0.12f, 0.12f, 0.14f, 0.9f});
                list.AddFilledRect({stateX, stateY, v * stateW, 12.0f}, fill);
            }
            t += rowHeight + 3.0f;
        }
    }
    DrawChildren(list);
}

}  // namespace kavo::screens
