#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec4.hpp>

#include "engine/ui/widgets/widget.h"

namespace kavo::screens {

/// State of a squad member as the HUD shows it.
enum class SquadMemberState : std::uint8_t { Alive = 0, Downed = 1, Out = 2 };

/// One row of the squad panel.
struct SquadStatusEntry {
    std::string name;
    glm::vec4 color{1.0f, 1.0f, 1.0f, 1.0f};
    float health = 1.0f;  // 0..1
    SquadMemberState state = SquadMemberState::Alive;
};

/// The HUD's squad panel: a "SQUAD" header and one row per member with a
/// health bar, "DOWNED" or "OUT". Draws only when shown and not empty.
/// Keeps the rect it is given.
class HUDSquadStatus : public ui::Widget {
public:
    using Widget::Widget;

    void Layout(const core::DrawRect& parent) override;
    void Draw(ui::DrawList& list) const override;

    bool shown = false;
    std::vector<SquadStatusEntry> entries;
};

}  // namespace kavo::screens
