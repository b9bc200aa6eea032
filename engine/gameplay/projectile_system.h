#pragma once

#include "engine/core/ecs/system_descriptor.h"

namespace kavo::gameplay {

/// "ProjectileSystem" (phase 1, order 55): flies every Projectile (with a
/// Transform) by its kind (0 ballistic, 1 gone at its first step, 2 homing)
/// and destroys it, after the pass, once it is inactive or its lifetime or
/// range is used up.
[[nodiscard]] core::SystemDescriptor MakeProjectileSystem();

}  // namespace kavo::gameplay
