#pragma once

#include "engine/core/components/physics_components.h"

namespace kavo::physics {

/// The description PhysicsWorld::AddBody reads: the RigidBody component
/// itself, so an entity's component is passed as it is.
using BodyDesc = core::RigidBody;

}  // namespace kavo::physics
