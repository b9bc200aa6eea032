#pragma once

#include "engine/rhi/private/temporal/motion_vector_pass.h"

namespace kavo::rhi {

class Renderer;

/// The frame-target pool and samplers the motion-vector set is made from,
/// as the renderer has them (start-up and resize make the pass).
[[nodiscard]] MotionVectorSetInputs MotionVectorInputs(const Renderer& renderer);

}  // namespace kavo::rhi
