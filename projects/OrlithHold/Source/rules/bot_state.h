#pragma once

#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

namespace orlith {

/// What one bot remembers between steps.
struct BotState {
    std::int32_t targetOrlith = -1;  // the orlith it is heading for
    float thinkTimer = 0.0f;         // s until the target is reconsidered
    std::vector<std::int32_t> path;  // nav node indices toward the target
    std::int32_t pathIndex = 0;      // next path node to reach
    glm::vec3 goalOffset{0.0f};      // a random spot within the orlith (x, 0, z)
    std::int32_t enemy = -1;         // the rival being engaged
    float aimTimer = 0.0f;           // s the enemy has been within pulse reach
    float reactionDelay = 0.3f;      // aim time needed before a pulse
    float yaw = 0.0f;                // the bot's own smoothed aim, rad
    bool autopilot = false;          // drive this seat although it is not a bot seat
};

}  // namespace orlith
