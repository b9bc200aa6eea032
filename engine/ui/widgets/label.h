#pragma once

#include <glm/vec4.hpp>

#include "engine/ui/widgets/widget.h"

namespace kavo::ui {

/// A line (or lines) of text at the top-left of its rect, or centred on the
/// rect's horizontal middle.
class Label : public Widget {
public:
    Label(std::string name, std::string text);

    void Draw(DrawList& list) const override;
    void SetText(std::string value) { text = std::move(value); }

    std::string text;
    float size = 16.0f;  // glyph height in canvas units
    glm::vec4 color{1.0f, 1.0f, 1.0f, 1.0f};
    bool centered = false;
    // A shaded band drawn under non-empty text (alpha 0: none), so text over
    // a bright scene stays readable.
    glm::vec4 backing{0.0f, 0.0f, 0.0f, 0.0f};

protected:
    /// The text command alone, without the visibility test or children.
    void DrawText(DrawList& list) const;
};

}  // namespace kavo::ui
