#pragma once

#include <cstdint>

namespace orlith {

/// The state of one capture point.
struct OrlithState {
    float progress = 0.0f;      // -1..1: positive toward team 0, negative toward team 1
    std::uint8_t owner = 255;   // owning team; 255 none
    bool contested = false;     // both teams present this step
    std::int32_t count0 = 0;    // alive units of team 0 inside this step
    std::int32_t count1 = 0;    // alive units of team 1 inside this step
};

}  // namespace orlith
