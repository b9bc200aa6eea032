#pragma once

#include <cstdint>
#include <string>

#include <glm/vec3.hpp>

namespace orlith {

/// One seat of the match. Its index in the match identifies it everywhere
/// (events, inputs, network).
struct Unit {
    std::string name;
    std::uint8_t team = 0;                 // 0 or 1
    bool isBot = true;                     // driven by a bot
    std::uint32_t character = 0xFFFFFFFFu;  // slot in the physics world's character table; all bits = none
    glm::vec3 position{0.0f};               // centre of the capsule
    glm::vec3 velocity{0.0f};               // m/s
    float yaw = 0.0f;                       // rad; forward is (sin yaw, 0, cos yaw)
    bool onGround = false;                  // from the last move
    bool airJumpUsed = false;               // until it is on the ground again
    glm::vec3 lastGroundPosition{0.0f};     // at the last move that found ground
    bool alive = true;
    float respawnTimer = 0.0f;   // s until respawn while dead
    float pulseCooldown = 0.0f;  // s until the next pulse
    float dashCooldown = 0.0f;   // s until the next dash
    float dashTimer = 0.0f;      // s left of the running dash
    glm::vec3 dashDirection{0.0f};  // unit vector of the running dash, y = 0
    float stunTimer = 0.0f;         // s left of knock-back stun
    std::int32_t lastHitter = -1;   // unit whose pulse hit this one last
    float sinceHit = 1e9f;          // s since the last hit
    float sincePulse = 1e9f;        // s since this unit's last pulse
    std::int32_t ringOuts = 0;      // rivals knocked off (credited)
    std::int32_t falls = 0;         // times it fell below the kill height
    std::int32_t captures = 0;      // captures it took part in
};

}  // namespace orlith
