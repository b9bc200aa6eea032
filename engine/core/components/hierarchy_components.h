#pragma once

#include <cstdint>

#include <glm/mat4x4.hpp>

#include "engine/core/ecs/entity_id.h"

namespace kavo::core {

/// The entity's parent in the transform hierarchy (null when none). Written
/// only by World::SetParent.
struct Parent {
    EntityID parent{};
};

/// The entity's world matrix, composed by the transform system from the local
/// matrix and the parent's world matrix.
struct WorldTransform {
    glm::mat4 world{1.0f};
};

/// Tag: the entity's world matrix must be recomputed.
struct TransformDirty {
    std::uint8_t value = 0;
};

}  // namespace kavo::core
