#pragma once

#include <cstdint>

#include <glm/vec3.hpp>

namespace kavo::core {

/// Display name of an entity.
struct Name {
    char name[64] = {};

    Name() = default;
    /// Copies at most 63 characters, so the text always ends in NUL. A null
    /// pointer gives an empty name.
    explicit Name(const char* text);
};

/// Render layer of an entity (an entity without it is on layer 0).
struct Layer {
    std::uint32_t layer = 0;
};

/// The entity's id in the network replication manager.
struct Replicated {
    std::uint32_t netId = 0;
};

/// The prefab file the entity was instantiated from.
struct PrefabInstance {
    char path[192] = {};
};

/// Tag for entities made by a game's presentation code; scene saving skips them.
struct Transient {
    std::uint8_t value = 0;
};

/// Tag added with every RigidBody: asks the physics body creation system to
/// create the body.
struct PhysicsBodyTag {
    std::uint8_t value = 0;
};

/// Tag put on an entity once its physics body exists; the physics step walks these.
struct PhysicsBodyCreated {
    std::uint8_t value = 0;
};

/// Replication test mover: the entity circles `center` (one radian per second
/// of accumulated time, offset by `phase`).
struct NetRepTestMoverComponent {
    float phase = 0.0f;  // radians
    glm::vec3 center{0.0f, 0.0f, 0.0f};
};

}  // namespace kavo::core
