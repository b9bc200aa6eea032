#pragma once

namespace kavo::core {
class World;
}
namespace kavo::rhi {
class Renderer;
}

namespace kavo::app {

/// Replaces the renderer's point, spot and area light lists with the world's
/// lights of this frame, in world space: a light's position is an offset from
/// its entity's Transform when it has one, and a spot or area light turns
/// with the Transform's rotation. Entities with a Transform come first, then
/// those without. The sun is left alone (directional lights are written by
/// WriteDirectionalLightsOverSun).
void HandWorldLightsToRenderer(core::World& world, rhi::Renderer& renderer);

}  // namespace kavo::app
