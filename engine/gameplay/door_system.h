#pragma once

#include "engine/core/ecs/system_descriptor.h"

namespace kavo::gameplay {

/// "DoorSystem" (phase 1, order 66): swings every Door (with a Transform) at
/// its open speed toward its open angle (open) or 0 (closed), writing the
/// rotation about the hinge axis only in steps where the door moves.
[[nodiscard]] core::SystemDescriptor MakeDoorSystem();

}  // namespace kavo::gameplay
