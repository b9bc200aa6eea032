#pragma once

#include <glm/vec3.hpp>

#include "engine/core/ecs/entity_id.h"

namespace kavo::physics {

/// Published on the event bus (queued, delivered at the next dispatch) for
/// each pair of bodies that starts touching. The entities come from the two
/// bodies' user data (index low, generation high), so they are null for
/// bodies whose user data was never set.
struct PhysicsContactEvent {
    EntityID entityA{};
    EntityID entityB{};
    glm::vec3 point{0.0f, 0.0f, 0.0f};   // not measured: always zero
    glm::vec3 normal{0.0f, 1.0f, 0.0f};  // not measured: always up
    float impulse = 0.0f;                // not measured: always zero
    bool began = true;
};

}  // namespace kavo::physics
