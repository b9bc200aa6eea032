#pragma once

#include "engine/rhi/private/ddgi/ddgi_inputs.h"

namespace kavo::rhi {

class Renderer;

/// What the probe volume borrows from the per-pixel diffuse GI: its
/// pipeline and set layouts, readiness and GI image.
[[nodiscard]] DDGIDiffuseGI DiffuseGIForDDGI(const Renderer& r);
/// The scene images and acceleration structure the volume's sets name.
[[nodiscard]] DDGISceneViews SceneViewsForDDGI(const Renderer& r);

}  // namespace kavo::rhi
