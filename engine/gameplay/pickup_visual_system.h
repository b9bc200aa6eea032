#pragma once

#include "engine/core/ecs/system_descriptor.h"

namespace kavo::gameplay {

/// "PickupVisualSystem" (phase 1, order 67): bobs every uncollected Pickup
/// (with a Transform) about its start height and spins it about the world's
/// y axis. All pickups share one elapsed time that is never reset.
[[nodiscard]] core::SystemDescriptor MakePickupVisualSystem();

/// The shared bob clock in seconds: the sum of every step the pickup system
/// has run in this process.
[[nodiscard]] float GetPickupElapsedTime();

}  // namespace kavo::gameplay
