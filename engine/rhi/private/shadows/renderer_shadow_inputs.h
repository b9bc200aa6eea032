#pragma once

#include <glm/mat4x4.hpp>

#include "engine/rhi/private/shadows/shadow_pass_inputs.h"

namespace kavo::rhi {

class Renderer;

/// The cascade fit for the unjittered viewProj, as the renderer has the
/// display size, the sun and r.shadow.cascades.
[[nodiscard]] CascadeFitInputs MakeCascadeFit(const Renderer& renderer, const glm::mat4& viewProj);
/// The camera of the last scene uniforms and the render height, from which
/// the caster walk picks each caster's level of detail.
[[nodiscard]] CasterLodView MakeCasterLodView(const Renderer& renderer);

}  // namespace kavo::rhi
