#pragma once

#include <string>
#include <vector>

#include <glm/vec4.hpp>

#include "engine/ui/widgets/widget.h"

namespace kavo::screens {

/// One row of a HUD list (the kill feed).
struct HUDListEntry {
    std::string text;
    glm::vec4 color{1.0f, 1.0f, 1.0f, 1.0f};
    float fade = 1.0f;  // 0..1; rows at 0 are not drawn but keep their place
};

/// A list of text rows, 26 canvas units apart, each on a translucent bar that
/// fades with its entry. Keeps the rect it is given.
class HUDListPanel : public ui::Widget {
public:
    using Widget::Widget;

    void Layout(const core::DrawRect& parent) override;
    void Draw(ui::DrawList& list) const override;
    void Clear() { entries.clear(); }

    std::vector<HUDListEntry> entries;
};

}  // namespace kavo::screens
