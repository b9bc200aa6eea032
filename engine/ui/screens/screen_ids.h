#pragma once

#include <cstdint>

namespace kavo::screens {

/// Screen ids of the engine's own screens. Game modules use 1-4, 13 and 14
/// (and replace 6 and 10 with menus of their own); script menus use 64-255.
inline constexpr std::uint8_t kSplashScreenId = 0;
inline constexpr std::uint8_t kHudScreenId = 5;
inline constexpr std::uint8_t kGameOverScreenId = 6;
inline constexpr std::uint8_t kCreditsScreenId = 7;
inline constexpr std::uint8_t kDevConsoleScreenId = 8;
inline constexpr std::uint8_t kSaveLoadScreenId = 9;
inline constexpr std::uint8_t kInventoryScreenId = 10;
inline constexpr std::uint8_t kDialogueScreenId = 11;

/// Screen states: not shown, and shown (set by each screen's OnEnter and OnExit).
inline constexpr std::uint8_t kScreenInactive = 0;
inline constexpr std::uint8_t kScreenActive = 2;

}  // namespace kavo::screens
