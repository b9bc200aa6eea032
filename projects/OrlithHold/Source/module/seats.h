#pragma once

#include <cstdint>

namespace orlith {

/// One seat of the game's match: its bot's name and its team.
struct SeatDef {
    const char* name;
    std::uint8_t team;
};

/// The eight seats in unit order, four a team; every one starts as a bot.
inline constexpr SeatDef kSeats[] = {{"Blaze", 0}, {"Ash", 0},  {"Cinder", 0}, {"Flint", 0},
                                     {"Brook", 1}, {"Mist", 1}, {"Rill", 1},   {"Wren", 1}};

}  // namespace orlith
