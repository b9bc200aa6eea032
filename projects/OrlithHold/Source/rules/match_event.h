#pragma once

#include <cstdint>

namespace orlith {

/// What a match event reports.
enum class MatchEventKind : std::uint8_t {
    OrlithCaptured = 0,  // orlith, capturing team
    OrlithLost = 1,      // orlith, former owner
    RingOut = 2,         // fallen unit, credited hitter, hitter's team
    Fell = 3,            // fallen unit
    Pulse = 4,           // pulsing unit
    Respawned = 5,       // unit
    MatchOver = 6,       // winner (0, 1, or 255 for a draw)
};

/// One thing that happened in a step. Fields a kind does not use hold -1
/// (255 for the team).
struct MatchEvent {
    std::uint8_t kind = 0;  // a MatchEventKind
    std::int32_t unit = -1;
    std::int32_t other = -1;
    std::int32_t orlith = -1;
    std::uint8_t team = 255;
};

}  // namespace orlith
