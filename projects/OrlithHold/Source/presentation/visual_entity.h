#pragma once

#include <cstdint>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/core/ecs/entity_id.h"

namespace kavo::core {
class World;
}

namespace orlith {

/// Surface roughness of everything the game draws: matte stone and cloth.
inline constexpr float kVisualRoughness = 0.85f;

/// A turn of yaw radians about +y.
[[nodiscard]] glm::quat YawRotation(float yaw);

/// Creates a drawn entity: a Transform at the position with the scale and no
/// turn, a visible MeshComponent of the slot, a MaterialParams of the colour,
/// emissive and texture (0 for none), and the Transient tag, so saving a
/// scene leaves it out.
[[nodiscard]] kavo::EntityID SpawnVisualEntity(kavo::core::World& world, std::uint32_t meshSlot,
                                               const glm::vec3& position, const glm::vec3& scale,
                                               const glm::vec4& colour, const glm::vec3& emissive,
                                               std::uint32_t texture = 0);

// The writers below skip an id that is no longer alive: loading a saved game
// replaces the whole world, the game's entities included.

/// Writes the entity's transform with a turn of yaw radians about +y.
void SetVisualTransform(kavo::core::World& world, kavo::EntityID entity, const glm::vec3& position,
                        const glm::vec3& scale, float yaw);
/// Shows or hides the entity's mesh.
void SetVisualVisible(kavo::core::World& world, kavo::EntityID entity, bool visible);
/// Sets the entity's base colour and emissive.
void SetVisualMaterial(kavo::core::World& world, kavo::EntityID entity, const glm::vec4& colour,
                       const glm::vec3& emissive);

}  // namespace orlith
