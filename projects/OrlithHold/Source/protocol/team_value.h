#pragma once

#include <cstdint>

namespace orlith {

/// A team byte that means "no team" (no owner, no winner, a draw).
inline constexpr std::uint8_t kNoTeam = 255;

/// True for team 0, team 1 and the "no team" value: the only team bytes a
/// peer may send.
[[nodiscard]] constexpr bool IsTeamOrNone(std::uint8_t team) { return team < 2 || team == kNoTeam; }

}  // namespace orlith
