#pragma once

#include "engine/core/ecs/system_descriptor.h"

namespace kavo::gameplay {

/// "InteractionSystem" (phase 1, order 65): counts every Interactable's
/// cooldown down to 0 and clears its triggered flag each fixed step.
[[nodiscard]] core::SystemDescriptor MakeInteractionSystem();

}  // namespace kavo::gameplay
