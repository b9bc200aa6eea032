#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "engine/core/render/draw_command.h"

namespace kavo::ui {

/// A half-open range [first, end) of command indices of a draw list.
struct DrawRange {
    std::uint32_t first = 0;
    std::uint32_t end = 0;
};

/// The ordered 2D commands one producer (the screens, the GUI) builds for a
/// frame. Commands are drawn in list order, later over earlier; the list holds
/// no transform and no depth. Its owner clears it at the start of each frame
/// (storage is kept). The renderer reads `commands` through a read-only
/// pointer in its UI submission.
class DrawList {
public:
    /// Glyphs one Text command draws at most: its text is cut to this many
    /// bytes (the UI font draws one glyph per byte), never inside a UTF-8
    /// sequence, as it enters the list, so a text of megabytes costs the
    /// renderer no more than a full screen of glyphs (six vertices each).
    static constexpr std::size_t kMaxTextGlyphs = 8192;

    /// A FilledRect.
    void AddFilledRect(const core::DrawRect& rect, const glm::vec4& color);
    /// A FilledRect when radius < 0.5, else a RoundedRect with that radius.
    void AddRect(const core::DrawRect& rect, const glm::vec4& color, float radius);
    /// A Text starting every line at position.x (cut to kMaxTextGlyphs).
    void AddText(std::string text, glm::vec2 position, float size, const glm::vec4& color);
    /// A Text whose every line is centred on centre.x; centre.y is the top of
    /// the first line (cut to kMaxTextGlyphs).
    void AddTextCentered(std::string text, glm::vec2 centre, float size, const glm::vec4& color);
    /// A Line.
    void AddLine(glm::vec2 from, glm::vec2 to, const glm::vec4& color, float thickness);
    /// Appends a command built by the caller (a Text cut to kMaxTextGlyphs).
    void Append(core::DrawCommand command);

    /// Moves the commands inside the ranges (sorted by ascending end, not
    /// overlapping) behind every other command, each group keeping its order.
    /// Ranges reaching past the list move only the commands that exist.
    void MoveRangesToBack(std::span<const DrawRange> ranges);

    /// Empties the list, keeping its storage.
    void Clear() { commands.clear(); }
    [[nodiscard]] bool Empty() const { return commands.empty(); }
    [[nodiscard]] std::size_t Size() const { return commands.size(); }

    std::vector<core::DrawCommand> commands;
};

}  // namespace kavo::ui
