#pragma once

#include <vector>

#include <glm/vec4.hpp>

#include "engine/ui/widgets/panel.h"

namespace kavo::screens {

/// A dot on the minimap at a world position (x, z).
struct MinimapBlip {
    float x = 0.0f;
    float z = 0.0f;
    glm::vec4 color{1.0f, 1.0f, 1.0f, 1.0f};
};

/// The HUD's round minimap: a disc with a ring, the four compass letters
/// (north always up), blips around the player (pinned to the rim beyond the
/// range) and the player's heading arrow. Laid out as a panel.
class HUDMinimap : public ui::Panel {
public:
    using Panel::Panel;

    void Draw(ui::DrawList& list) const override;

    glm::vec4 ringColor{1.0f, 1.0f, 1.0f, 1.0f};
    float ringThickness = 0.0f;  // 1 when not above 0
    float heading = 0.0f;        // degrees clockwise from north
    float playerX = 0.0f;
    float playerZ = 0.0f;
    float range = 100.0f;  // world units from the centre to the rim
    std::vector<MinimapBlip> blips;
};

}  // namespace kavo::screens
