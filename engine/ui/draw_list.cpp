/*
 * Collects a frame's 2D commands by appending each shape to one vector in call order. Text passes
 * through the same glyph cap on its way in, whether it comes as a string or inside a finished
 * command. MoveRangesToBack reorders by index, so it has to run after the commands its ranges name
 * were added and before anything else shifts them.
 */
#include "engine/ui/draw_list.h"

#include <utility>

namespace kavo::ui {
namespace {

// Cuts the text to the glyph cap, back to the start of a UTF-8 sequence the
// cut would split.
std::string CapGlyphs(std::string text) {
    if (text.size() <= DrawList::kMaxTextGlyphs) {
        return text;
    }
    std::size_t kept = DrawList::kMaxTextGlyphs;
    // text[kept] is the first byte to be dropped. While it is a continuation byte the cut lies
    // inside a character, so it moves back to the lead byte: a three-byte character at 8190 to
    // 8192 takes kept from 8192 down to 8190.
    while (kept > 0 && (static_cast<unsigned char>(text[kept]) & 0xC0) == 0x80) {
        --kept;
    }
    text.resize(kept);
    text.shrink_to_fit();
    return text;
}

}  // namespace

void DrawList::AddFilledRect(const core::DrawRect& rect, const glm::vec4& color) {
    commands.emplace_back(core::FilledRectData{rect, color});
}

void DrawList::AddRect(const core::DrawRect& rect, const glm::vec4& color, float radius) {
    if (radius < 0.5f) {
        AddFilledRect(rect, color);
        return;
    }
    commands.emplace_back(core::RoundedRectData{rect, color, radius});
}

void DrawList::AddText(std::string text, glm::vec2 position, float size, const glm::vec4& color) {
    commands.emplace_back(core::TextData{CapGlyphs(std::move(text)), position, size, color, false});
}

void DrawList::AddTextCentered(std::string text, glm::vec2 centre, float size, const glm::vec4& color) {
    commands.emplace_back(core::TextData{CapGlyphs(std::move(text)), centre, size, color, true});
}

void DrawList::AddLine(glm::vec2 from, glm::vec2 to, const glm::vec4& color, float thickness) {
    commands.emplace_back(core::LineData{from, to, color, thickness});
}

void DrawList::Append(core::DrawCommand command) {
    if (auto* text = std::get_if<core::TextData>(&command.payload)) {
        text->text = CapGlyphs(std::move(text->text));
    }
    commands.push_back(std::move(command));
}

void DrawList::MoveRangesToBack(std::span<const DrawRange> ranges) {
    if (ranges.empty() || commands.empty()) {
        return;
    }
    std::vector<core::DrawCommand> kept;
    std::vector<core::DrawCommand> moved;
    kept.reserve(commands.size());
    std::size_t i = 0;
    for (std::size_t j = 0; j < commands.size(); ++j) {
        // Ascending ends let i move forward only, so one pass serves all ranges. Five commands
        // with the range [1, 3) come out as 0, 3, 4, 1, 2.
        while (i < ranges.size() && ranges[i].end <= j) {
            ++i;
        }
        const bool inRange = i < ranges.size() && ranges[i].first <= j && j < ranges[i].end;
        (inRange ? moved : kept).push_back(std::move(commands[j]));
    }
    for (core::DrawCommand& command : moved) {
        kept.push_back(std::move(command));
    }
    commands = std::move(kept);
}

}  // namespace kavo::ui
