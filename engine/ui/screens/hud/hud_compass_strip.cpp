/*
 * Draws a 90-degree window of a compass, centred on the heading. Each mark's angle is reduced to
 * its shortest turn from the heading, dropped if it lies beyond 45 degrees, and otherwise scaled
 * to a horizontal offset. The strip goes down first so that the marks lie over it, and the pointer
 * and the number are placed just outside its top and bottom edges.
 */
#include "engine/ui/screens/hud/hud_compass_strip.h"

#include <cmath>

#include <fmt/format.h>

#include "engine/ui/draw_list.h"

namespace kavo::screens {
namespace {

constexpr glm::vec4 kStripColor{0.05f, 0.06f, 0.09f, 0.65f};
constexpr glm::vec4 kEdgeColor{0.5f, 0.55f, 0.7f, 0.9f};
constexpr glm::vec4 kLetteredMarkColor{0.95f, 0.95f, 1.0f, 0.95f};
constexpr glm::vec4 kMarkColor{0.6f, 0.65f, 0.75f, 0.7f};
constexpr glm::vec4 kNorthColor{1.0f, 0.4f, 0.4f, 1.0f};
constexpr glm::vec4 kLetterColor{0.95f, 0.95f, 1.0f, 1.0f};
constexpr glm::vec4 kPointerColor{1.0f, 0.85f, 0.3f, 1.0f};
constexpr glm::vec4 kHeadingColor{0.85f, 0.9f, 1.0f, 1.0f};

// The letter of a mark at a multiple of 90 degrees, or null.
const char* MarkLetter(int mark) {
    switch (mark) {
        case 0: return "N";
        case 90: return "E";
        case 180: return "S";
        case 270: return "W";
        default: return nullptr;
    }
}

// The heading truncated toward zero, as "%d" prints it; 0 for a value no
// 32-bit integer holds.
int TruncatedDegrees(float degrees) {
    // Written as a negated test so that NaN, which fails every comparison, also returns 0;
    // converting such values to int would be undefined. In range, 359.9 gives 359.
    if (!(std::abs(degrees) < 2147483520.0f)) {
        return 0;
    }
    return static_cast<int>(degrees);
}

}  // namespace

void HUDCompassStrip::Layout(const core::DrawRect&) {}

void HUDCompassStrip::Draw(ui::DrawList& list) const {
    if (!IsVisible()) {
        return;
    }
    const float x = rect.x;
    const float y = rect.y;
    const float w = rect.w;
    const float h = rect.h;
    const float centre = x + w / 2.0f;
    const float scale = w / 90.0f;  // canvas units per degree

    list.AddFilledRect(rect, kStripColor);
    list.AddLine({x, y}, {x + w, y}, kEdgeColor, 1.0f);
    list.AddLine({x, y + h - 1.0f}, {x + w, y + h - 1.0f}, kEdgeColor, 1.0f);

    for (int mark = 0; mark < 360; mark += 30) {
        // The mark's angle from the heading, in (-180, 180].
        float u = std::fmod(static_cast<float>(mark) - heading, 360.0f);
        // fmod keeps the sign of its first argument, so one turn either way is enough. With
        // heading 350, mark 0 gives -350 and becomes 10, right of centre; mark 330 gives -20 and
        // stays left.
        if (u <= -180.0f) {
            u += 360.0f;
        } else if (u > 180.0f) {
            u -= 360.0f;
        }
        // The limits are inclusive: at heading 15, marks 330 and 60 land exactly on the two ends.
        // A NaN angle is skipped too.
        if (!(std::abs(u) <= 45.0f)) {
            continue;
        }
        const float markX = centre + u * scale;
        const char* letter = MarkLetter(mark);
        const float height = (letter != nullptr ? 0.55f : 0.32f) * h;
        list.AddLine({markX, y + h - 2.0f}, {markX, y + h - 2.0f - height},
                     letter != nullptr ? kLetteredMarkColor : kMarkColor, 1.5f);
        if (letter != nullptr) {
            list.AddText(letter, {markX - 5.0f, y + 2.0f}, 14.0f, mark == 0 ? kNorthColor : kLetterColor);
        }
    }

    list.AddLine({centre - 6.0f, y - 9.0f}, {centre + 6.0f, y - 9.0f}, kPointerColor, 1.5f);
    list.AddLine({centre - 6.0f, y - 9.0f}, {centre, y - 1.0f}, kPointerColor, 1.5f);
    list.AddLine({centre + 6.0f, y - 9.0f}, {centre, y - 1.0f}, kPointerColor, 1.5f);

    // The number is not wrapped as the marks are: a heading of 370 prints 370.
    list.AddText(fmt::format("{}\xC2\xB0", TruncatedDegrees(heading)), {centre - 14.0f, y + h + 2.0f}, 13.0f,
                 kHeadingColor);
    DrawChildren(list);
}

}  // namespace kavo::screens
