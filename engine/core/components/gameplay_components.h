#pragma once

#include <cmath>
#include <cstdint>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "engine/core/ecs/entity_id.h"

namespace kavo::core {

/// A playable or computer-driven character's statistics.
struct Character {
    float health = 100.0f;
    float maxHealth = 100.0f;
    float armor = 0.0f;
    float moveSpeed = 5.0f;
    float jumpHeight = 2.0f;
    std::uint8_t characterClass = 0;  // "class" in scene files (a C++ keyword)
};

/// A Lua script attached to the entity.
struct Script {
    char path[256] = {};
    std::int32_t instance = -1;  // -1 = no script instance yet
    bool enabled = true;
    bool initialized = false;  // set once the script system has set it up
    char params[192] = {};     // parameter text handed to the script
};

/// A collectable item that bobs and spins until collected.
struct Pickup {
    std::int32_t itemID = 0;
    std::int32_t quantity = 1;
    float bobSpeed = 2.0f;
    float bobHeight = 0.2f;
    float spinSpeed = 90.0f;   // degrees per second
    float respawnTime = 0.0f;  // seconds
    bool collected = false;
};

/// A door turning about its hinge toward openAngle (open) or 0 (closed).
struct Door {
    float openAngle = 90.0f;  // degrees
    float openSpeed = 2.0f;   // degrees per second
    float currentAngle = 0.0f;
    bool isOpen = false;
    bool isLocked = false;
    glm::vec3 hingeAxis{0.0f, 1.0f, 0.0f};
};

/// Something a player can interact with.
struct Interactable {
    std::uint8_t type = 0;
    float radius = 2.0f;
    float angle = 90.0f;  // degrees
    bool enabled = true;
    bool triggered = false;  // cleared by the interaction system every step
    bool requiresKey = false;
    std::int32_t keyItemID = 0;
    float cooldown = 0.0f;           // seconds
    float cooldownRemaining = 0.0f;  // seconds, counted down to 0
    bool singleUse = false;
    char prompt[32] = "Interact";
};

/// A shrinking storm area.
struct StormVolume {
    float radius = 60.0f;
    float minRadius = 6.0f;
    float shrinkRate = 1.6f;
    float graceTime = 8.0f;  // seconds
    float damagePerSecond = 6.0f;
};

/// Bone matrices of a skinned mesh; at most kMaxBones are used.
struct SkinnedPose {
    static constexpr std::uint32_t kMaxBones = 256;
    glm::mat4 bones[kMaxBones] = {};
    std::uint32_t boneCount = 0;
};

/// Up to four levels of detail chosen by screen fraction.
struct MeshLOD {
    struct Level {
        std::uint32_t meshId = 0;
        float minScreenFraction = 0.0f;
    };
    Level levels[4] = {};
    std::uint32_t levelCount = 0;
    float boundingRadius = 0.0f;

    /// The mesh to draw at a distance: the first level whose minimum screen
    /// fraction the bounding sphere reaches, else the last level. fov is the
    /// vertical field of view in radians. At most four levels count.
    [[nodiscard]] std::uint32_t SelectLevel(float distance, float viewportHeight, float fov) const {
        if (levelCount <= 1) {
            return levels[0].meshId;
        }
        const std::uint32_t count = levelCount < 4 ? levelCount : 4;
        // The projected diameter over the viewport height; the height itself
        // cancels, which also keeps a zero-height viewport from giving NaN.
        (void)viewportHeight;
        const float fraction = boundingRadius / (2.0f * distance * std::tan(fov * 0.5f));
        for (std::uint32_t i = 0; i < count; ++i) {
            if (fraction >= levels[i].minScreenFraction) {
                return levels[i].meshId;
            }
        }
        return levels[count - 1].meshId;
    }
};

/// Plays a VFX system asset at the entity: the VFX component system gives it
/// an instance of the asset and keeps that instance at the entity's position
/// plus `offset`, paused while `active` is false. Added by game code; the
/// scene format has no key for it.
struct VFXComponent {
    std::uint32_t assetIndex = 0xFFFFFFFFu;     // the VFX manager's asset slot; 0xFFFFFFFF = none
    std::uint32_t instanceIndex = 0xFFFFFFFFu;  // its instance record, written by the system; 0xFFFFFFFF = none yet
    glm::vec3 offset{0.0f, 0.0f, 0.0f};         // added to the entity's position
    bool active = true;
};

/// Runs a visual-script graph on the entity: the runtime slot graphIndex, or
/// the graph file named by `graph`, whose slot the visual-script system
/// writes into graphIndex once the file is loaded.
struct VisualScriptComponent {
    std::int32_t graphIndex = -1;  // -1 = none
    bool enabled = true;
    char graph[256] = {};  // content path of a .kavograph file; empty = none
};

/// A moving projectile.
struct Projectile {
    std::uint8_t kind = 0;  // 0 ballistic, 1 stationary, 2 homing toward target
    glm::vec3 velocity{0.0f, 0.0f, 0.0f};
    float gravity = 0.0f;
    float drag = 0.0f;  // fraction of velocity lost per second
    EntityID target{};
    float homingRate = 0.0f;  // per-second blend toward the target
    float lifetime = 0.0f;    // seconds
    float age = 0.0f;         // seconds
    float maxDistance = 0.0f;
    float distanceTravelled = 0.0f;
    bool active = true;
};

/// Damage over time applied to the entity's Character.
struct StatusEffect {
    std::uint32_t effectType = 0;
    float damagePerSecond = 0.0f;  // no damage when not positive
    float duration = 0.0f;         // seconds
    float elapsed = 0.0f;
    float tickInterval = 0.0f;
    float tickAccumulator = 0.0f;
};

/// A push moving the entity until it slows to a stop.
struct Knockback {
    glm::vec3 velocity{0.0f, 0.0f, 0.0f};
    float deceleration = 0.0f;  // speed lost per second
    float stunDuration = 0.0f;  // seconds
    float stunElapsed = 0.0f;
    bool stunned = false;
};

}  // namespace kavo::core
