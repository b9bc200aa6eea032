#pragma once

#include "engine/core/ecs/system_descriptor.h"

namespace kavo::gameplay {

/// "StatusEffectSystem" (phase 1, order 70): ticks every StatusEffect's
/// damage over time into its entity's Character health and removes the
/// effect, after the pass, once its duration has run out.
[[nodiscard]] core::SystemDescriptor MakeStatusEffectSystem();

/// The most ticks one effect applies in one step; an interval too small to
/// wear the accumulator down would otherwise never end the loop.
inline constexpr int kMaxStatusTicksPerStep = 1000;

}  // namespace kavo::gameplay
