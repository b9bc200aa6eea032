#pragma once

#include <cstdint>

namespace orlith {

/// Screen ids of the game's menus in the engine's screen manager. The
/// result menu and the JOIN GAME menu take the ids of the engine's game-over
/// and inventory screens, which the game does not use.
inline constexpr std::uint8_t kTitleMenuId = 1;
inline constexpr std::uint8_t kJoiningMenuId = 2;
inline constexpr std::uint8_t kPauseMenuId = 3;
inline constexpr std::uint8_t kSettingsMenuId = 4;
inline constexpr std::uint8_t kResultMenuId = 6;
inline constexpr std::uint8_t kJoinMenuId = 10;
inline constexpr std::uint8_t kPlayMenuId = 13;
inline constexpr std::uint8_t kInfoMenuId = 14;

/// "Easy", "Normal" or "Hard".
[[nodiscard]] const char* DifficultyLabel(std::int32_t difficulty);

}  // namespace orlith
