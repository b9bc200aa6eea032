/*
 * Draws a round map from the widget's rect and public fields, which the owner fills before
 * drawing. The disc radius comes from the rect, and the ring, letters, blips and arrow are all
 * placed from the same centre and radius. The range has to be above 0, because blip offsets are
 * divided by it.
 */
#include "engine/ui/screens/hud/hud_minimap.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/ui/draw_list.h"

namespace kavo::screens {
namespace {

constexpr float kDegreesToRadians = std::numbers::pi_v<float> / 180.0f;
constexpr glm::vec4 kNorthColor{1.0f, 0.35f, 0.35f, 1.0f};
constexpr glm::vec4 kLetterColor{0.85f, 0.85f, 0.95f, 1.0f};
constexpr glm::vec4 kArrowColor{0.3f, 0.85f, 1.0f, 1.0f};

}  // namespace

void HUDMinimap::Draw(ui::DrawList& list) const {
    if (!IsVisible()) {
        return;
    }
    const float cx = rect.x + rect.w / 2.0f;
    const float cy = rect.y + rect.h / 2.0f;
    // A 230 x 230 rect gives a radius of 113; the letters then sit at 99 and pinned blips at 109.
    const float r = std::min(rect.w, rect.h) / 2.0f - 2.0f;
    list.AddRect({cx - r, cy - r, 2.0f * r, 2.0f * r}, backgroundColor, r);

    constexpr int kSegments = 32;
    const float thickness = ringThickness > 0.0f ? ringThickness : 1.0f;
    for (int k = 0; k < kSegments; ++k) {
        const float a0 = 2.0f * std::numbers::pi_v<float> * static_cast<float>(k) / kSegments;
        const float a1 = 2.0f * std::numbers::pi_v<float> * static_cast<float>(k + 1) / kSegments;
        list.AddLine({cx + r * std::cos(a0), cy + r * std::sin(a0)}, {cx + r * std::cos(a1), cy + r * std::sin(a1)},
                     ringColor, thickness);
    }

    const float a = r - 14.0f;
    list.AddText("N", {cx - 4.0f, cy - a - 8.0f}, 14.0f, kNorthColor);
    list.AddText("E", {cx + a - 4.0f, cy - 8.0f}, 14.0f, kLetterColor);
    list.AddText("S", {cx - 4.0f, cy + a - 8.0f}, 14.0f, kLetterColor);
    list.AddText("W", {cx - a - 5.0f, cy - 8.0f}, 14.0f, kLetterColor);

    const float edge = r - 4.0f;
    for (const MinimapBlip& blip : blips) {
        const float dx = blip.x - playerX;
        const float dz = blip.z - playerZ;
        const float distance = std::sqrt(dx * dx + dz * dz);
        // World +z is up on the map; beyond the range a blip sits on the rim.
        const float k = distance > range ? edge / distance : edge / range;
        // With range 100 and edge 109, an offset of (30, 40) is 50 away, so k is 1.09 and the blip
        // lands at (32.7, -43.6). At distance 200, k is 109 / 200, which always gives length 109.
        const float ox = dx * k;
        const float oy = -dz * k;
        list.AddRect({cx + ox - 3.0f, cy + oy - 3.0f, 6.0f, 6.0f}, blip.color, 3.0f);
    }

    const float s = std::sin(heading * kDegreesToRadians);
    const float c = std::cos(heading * kDegreesToRadians);
    // Heading 90 gives s = 1 and c = 0, so the tip lies 9 units right of the centre, which is
    // east.
    const glm::vec2 tip{cx + 9.0f * s, cy - 9.0f * c};
    const glm::vec2 back{cx - 3.6f * s, cy + 3.6f * c};
    const glm::vec2 left{back.x - 5.0f * c, back.y - 5.0f * s};
    const glm::vec2 right{back.x + 5.0f * c, back.y + 5.0f * s};
    list.AddLine(tip, left, kArrowColor, 2.0f);
    list.AddLine(left, right, kArrowColor, 2.0f);
    list.AddLine(right, tip, kArrowColor, 2.0f);

    DrawChildren(list);
}

}  // namespace kavo::screens
