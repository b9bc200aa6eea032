/*
 * Draws each visible damage indicator as an outlined triangle on a circle around the rect's
 * centre, pointing outwards at its angle, clockwise from straight up.
 */
#include "engine/ui/screens/hud/hud_damage_overlay.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/ui/draw_list.h"

namespace kavo::screens {

void HUDDamageOverlay::Layout(const core::DrawRect&) {}

void HUDDamageOverlay::Draw(ui::DrawList& list) const {
    if (!IsVisible()) {
        return;
    }
    const float cx = rect.x + rect.w / 2.0f;
    const float cy = rect.y + rect.h / 2.0f;
    const float r = 0.32f * std::min(rect.w, rect.h);
    for (const DamageIndicatorMark& mark : indicators) {
        if (!(mark.alpha > 0.0f)) {
            continue;
        }
        const float radians = mark.angle * std::numbers::pi_v<float> / 180.0f;
        const float s = std::sin(radians);
        const float c = std::cos(radians);
        // Canvas y grows downwards, hence the minus. In a 1920 by 1080 rect at the origin r is
        // 345.6, so angle 0 puts the tip at (960, 194.4) and the base corners at (942, 254.4) and
        // (978, 254.4).
        const glm::vec2 tip{cx + r * s, cy - r * c};
        const glm::vec2 base{cx + (r - 60.0f) * s, cy - (r - 60.0f) * c};
        const glm::vec2 p{base.x - 18.0f * c, base.y - 18.0f * s};
        const glm::vec2 q{base.x + 18.0f * c, base.y + 18.0f * s};
        const glm::vec4 color{1.0f, 0.15f, 0.15f, 0.85f * mark.alpha};
        list.AddLine(tip, p, color, 2.5f);
        list.AddLine(tip, q, color, 2.5f);
        list.AddLine(p, q, color, 2.0f);
    }
    DrawChildren(list);
}

}  // namespace kavo::screens
