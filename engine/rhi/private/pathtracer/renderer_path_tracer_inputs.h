#pragma once

#include "engine/rhi/private/pathtracer/path_tracer_inputs.h"

namespace kavo::rhi {

class Renderer;

/// What the path tracer is made from and names in its sets, as the renderer
/// has it now: the ray-tracing scene's set layouts and TLAS, the bindless
/// layout, the sky-view table and the normal G-buffer.
[[nodiscard]] PathTracerScene PathTracerSceneFor(const Renderer& renderer);

/// What this frame's trace reads: the trace entry point, the TLAS and its
/// instances, the scene's sets for this frame slot, the emissive triangles,
/// the camera and sun, and the HDR and normal targets.
[[nodiscard]] PathTracerFrameInputs PathTracerFrameFor(const Renderer& renderer);

}  // namespace kavo::rhi
