#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orlith {

/// The JOIN GAME menu's field being typed into.
enum class EditField : std::int8_t { None = -1, Name = 0, Server = 1 };

/// Most characters a typed player name and a typed server address hold.
inline constexpr std::size_t kMaxTypedName = 16;
inline constexpr std::size_t kMaxTypedServer = 64;

/// Appends the characters of one frame's typed text that the field accepts
/// (name: letters, digits, space, '-', '.', '_'; server: letters, digits,
/// '-', '.', ':'), while the field is below its limit. Others are dropped.
void AppendTypedText(EditField field, std::string& text, std::string_view typed);

/// Removes the last character once per Backspace press, while any is left.
void ApplyBackspaces(std::string& text, std::int32_t presses);

}  // namespace orlith
