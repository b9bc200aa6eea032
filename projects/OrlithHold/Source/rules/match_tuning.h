#pragma once

namespace orlith {

/// The match's movement and combat constants (19 floats, in this order).
struct MatchTuning {
    float gravity = -22.0f;            // m/s^2 of units, and of the character update
    float moveSpeed = 7.5f;            // m/s at full stick
    float groundAccel = 60.0f;         // m/s^2 toward the walking velocity on the ground
    float airAccel = 18.0f;            // m/s^2 in the air
    float jumpSpeed = 8.0f;            // m/s up from the ground
    float airJumpSpeed = 7.5f;         // m/s up for the one air jump
    float dashSpeed = 18.0f;           // m/s horizontally while dashing
    float dashSeconds = 0.16f;         // dash duration
    float dashCooldown = 1.8f;         // s between dashes
    float pulseCooldown = 1.0f;        // s between pulses
    float pulseRange = 4.0f;           // m, horizontal reach
    float pulseHalfAngle = 0.87f;      // rad, half angle of the pulse cone
    float knockbackSpeed = 13.0f;      // m/s horizontally for a hit at zero distance
    float knockbackLift = 5.5f;        // m/s up for a hit unit
    float stunSeconds = 0.55f;         // s a hit unit cannot steer
    float knockbackDamping = 1.5f;     // 1/s decay of horizontal speed while stunned
    float ringOutCreditSeconds = 5.0f;  // s after a hit in which a fall credits the hitter
    float capsuleRadius = 0.4f;        // m
    float capsuleHalfHeight = 0.5f;    // m, half the cylinder part (the capsule is 1.8 m tall)
};

}  // namespace orlith
