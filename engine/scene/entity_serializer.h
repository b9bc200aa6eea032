#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

#include "engine/core/ecs/entity_id.h"

namespace kavo::core {
class World;
}

namespace kavo::scene {

/// What DeserializeEntity made of an entity object.
enum class EntityReadResult : std::uint8_t {
    Created,      // the entity exists with every component of the object
    NoTransform,  // not an object or no "Transform" key: nothing created, nothing logged
    Invalid,      // a fault in the object (logged); nothing is left in the world
};

/// The entity object of a live entity that holds a Transform: one section per
/// component it holds, plus "id", "prefab", "layer" and "parent". Numbers are
/// written from single precision, integers as the unsigned pattern of their
/// 32- or 8-bit field, quaternions as [w, x, y, z]; keys are in byte order.
[[nodiscard]] nlohmann::json SerializeEntity(core::World& world, EntityID entity);

/// Creates an entity from an entity object and returns it. Returns the null id
/// without creating anything when the object has no "Transform" key. An object
/// holding a value of the wrong JSON type, missing a required key or with an
/// out-of-range number is rejected: the reason is logged ("Invalid entity
/// object: ..."), the partly built entity is destroyed and the null id is
/// returned. "id" and "parent" are not read here (see LoadScene).
[[nodiscard]] EntityID DeserializeEntity(core::World& world, const nlohmann::json& entityObject,
                                         EntityReadResult* result = nullptr);

}  // namespace kavo::scene
