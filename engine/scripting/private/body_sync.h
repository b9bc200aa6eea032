#pragma once

#include "engine/core/components/transform.h"
#include "engine/core/ecs/entity_id.h"

namespace kavo::scripting {

/// Moves the entity's physics body to its Transform after a script set it.
/// Kinematic bodies are left to the physics step; `fromPosition` also stops a
/// dynamic body (a teleport), a rotation keeps its velocity.
void SyncBodyToTransform(EntityID id, const Transform& transform, bool fromPosition);

}  // namespace kavo::scripting
