#include "engine/ui/screens/hud/hud_squad_status.h"

#include <algorithm>

#include "engine/ui/draw_list.h"

namespace kavo::screens {
namespace {

constexpr glm::vec4 kBarColor{0.05f, 0.06f, 0.09f, 0.5f};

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
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const SquadStatusEntry& e = entries[i];
            const float t = rect.y + 24.0f + 30.0f * static_cast<float>(i);
            list.AddFilledRect({x, t, w, 27.0f}, kBarColor);
            glm::vec4 nameColor = e.color;
            if (e.state == SquadMemberState::Out) {
                nameColor = {e.color.r * 0.5f, e.color.g * 0.5f, e.color.b * 0.5f, e.color.a};
            }
            list.AddText(e.name, {x + 6.0f, t + 5.0f}, 15.0f, nameColor);
            if (e.state == SquadMemberState::Out) {
                list.AddText("OUT", {x + 84.0f, t + 5.0f}, 14.0f, {0.55f, 0.55f, 0.6f, 1.0f});
            } else if (e.state == SquadMemberState::Downed) {
                list.AddFilledRect({x + 84.0f, t + 6.0f, w - 90.0f, 12.0f}, {0.2f, 0.16f, 0.05f, 0.9f});
                list.AddText("DOWNED", {x + 86.0f, t + 5.0f}, 13.0f, {1.0f, 0.8f, 0.25f, 1.0f});
            } else {
                const float v = std::clamp(e.health, 0.0f, 1.0f);
                const glm::vec4 fill = v > 0.5f    ? glm::vec4(0.35f, 0.85f, 0.4f, 1.0f)
                                       : v > 0.25f ? glm::vec4(0.9f, 0.8f, 0.2f, 1.0f)
                                                   : glm::vec4(0.9f, 0.3f, 0.25f, 1.0f);
                list.AddFilledRect({x + 84.0f, t + 6.0f, w - 90.0f, 12.0f}, {0.12f, 0.12f, 0.14f, 0.9f});
                list.AddFilledRect({x + 84.0f, t + 6.0f, v * (w - 90.0f), 12.0f}, fill);
            }
        }
    }
    DrawChildren(list);
}

}  // namespace kavo::screens
