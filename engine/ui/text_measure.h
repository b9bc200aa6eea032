#pragma once

#include <string>
#include <string_view>

namespace kavo::ui {

/// Width in canvas units of the widest line of text drawn at size, by the
/// advances of the UI font compiled into the program (no kerning), so
/// screens can place text beside text without a renderer. Without a
/// compiled-in font every byte counts 0.55 x size. Main thread only.
[[nodiscard]] float MeasureTextWidth(std::string_view text, float size);

/// Height in canvas units of the lines of text drawn at size (line spacing
/// of the same font, 1.25 x size without one).
[[nodiscard]] float MeasureTextHeight(std::string_view text, float size);

/// The longest tail of text (whole bytes, never splitting a UTF-8
/// sequence) that, after the prefix "...", fits in width at size; the text
/// itself when it fits whole.
[[nodiscard]] std::string FitTail(std::string_view text, float size, float width);

}  // namespace kavo::ui
