#pragma once

#include "engine/core/ecs/system_descriptor.h"

namespace kavo::gameplay {

/// "KnockbackSystem" (phase 1, order 71): slides every Knockback entity (with
/// a Transform), slows it by its deceleration, counts its stun down and
/// removes the Knockback, after the pass, once it is slow and not stunned.
[[nodiscard]] core::SystemDescriptor MakeKnockbackSystem();

}  // namespace kavo::gameplay
