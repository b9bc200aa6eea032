// One step of a unit's motion: walking, jumps, dash, stun and gravity, moved
// through its virtual character against the arena.
#include <algorithm>
#include <cmath>

#include "engine/physics/character/character_virtual.h"
#include "engine/physics/physics_world.h"
#include "projects/OrlithHold/Source/rules/match.h"
#include "projects/OrlithHold/Source/rules/wrap_angle.h"

namespace orlith {

void Match::MoveUnit(Unit& unit, const InputCommand& input, float dt) {
    kavo::physics::CharacterVirtual* character = CharacterOf(unit);
    glm::vec3 v = unit.velocity;

    // Ground, as the last character update left it.
    const bool grounded = character != nullptr && character->IsSupported();
    unit.onGround = grounded;
    if (grounded) {
        unit.lastGroundPosition = unit.position;
        unit.airJumpUsed = false;
    }

    // Inputs may come off the wire: what is not a finite number counts as zero.
    const auto finite = [](float value) { return std::isfinite(value) ? value : 0.0f; };
    float mx = finite(input.moveX);
    float mz = finite(input.moveZ);
    const float stick = std::sqrt(mx * mx + mz * mz);
    if (stick > 1.0f) {
        mx /= stick;
        mz /= stick;
    }

    if (unit.stunTimer > 0.0f) {
        // Knocked back: no steering, the horizontal speed decays.
        unit.stunTimer -= dt;
        const float k = std::exp(-tuning.knockbackDamping * dt);
        v.x *= k;
        v.z *= k;
    } else {
        // Whatever the aim's size, the unit faces it within one turn.
        unit.yaw = WrapAngle(finite(input.aim));
        if (input.dash && unit.dashCooldown <= 0.0f) {
            float dx = std::sin(unit.yaw);
            float dz = std::cos(unit.yaw);
            if (std::sqrt(mx * mx + mz * mz) > 0.1f) {
                dx = mx;
                dz = mz;
            }
            const float length = std::max(std::sqrt(dx * dx + dz * dz), 1e-5f);
            unit.dashDirection = glm::vec3(dx / length, 0.0f, dz / length);
            unit.dashTimer = tuning.dashSeconds;
            unit.dashCooldown = tuning.dashCooldown;
        }
        if (unit.dashTimer > 0.0f) {
            unit.dashTimer -= dt;
            v.y = std::max(v.y, 0.0f);
            v.x = tuning.dashSpeed * unit.dashDirection.x;
            v.z = tuning.dashSpeed * unit.dashDirection.z;
        } else {
            const float tx = tuning.moveSpeed * mx;
            const float tz = tuning.moveSpeed * mz;
            const float a = (grounded ? tuning.groundAccel : tuning.airAccel) * dt;
            const float dx = tx - v.x;
            const float dz = tz - v.z;
            const float d = std::sqrt(dx * dx + dz * dz);
            if (a >= d || d < 1e-5f) {
                v.x = tx;
                v.z = tz;
            } else {
                v.x += dx / d * a;
                v.z += dz / d * a;
            }
        }
        if (input.jump) {
            if (grounded) {
                v.y = tuning.jumpSpeed;
            } else if (!unit.airJumpUsed) {
                v.y = tuning.airJumpSpeed;
                unit.airJumpUsed = true;
            }
        }
    }

    // A dash suspends gravity; a ground jump already falls in its first step.
    if (grounded && v.y <= 0.0f) {
        v.y = 0.0f;
    } else if (unit.dashTimer <= 0.0f) {
        v.y += tuning.gravity * dt;
    }

    if (character != nullptr) {
        character->SetLinearVelocity(v);
        physics->UpdateCharacter(unit.character, dt, glm::vec3(0.0f, tuning.gravity, 0.0f));
        unit.position = character->GetPosition();
        unit.velocity = character->GetLinearVelocity();
    } else {
        unit.position = glm::vec3(0.0f);
        unit.velocity = glm::vec3(0.0f);
    }
}

}  // namespace orlith
