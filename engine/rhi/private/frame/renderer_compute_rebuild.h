#pragma once

// The pipeline steps that start-up and shader hot reload share for the
// compute pipelines built once. Each builds from the renderer's current code
// for its shader files over the set layouts it already has, and replaces the
// pipeline in use only once the new one exists, so a failed build leaves the
// old pipeline working.

namespace kavo::rhi {

class Renderer;

/// The GPU cull pipeline from frustum_cull.comp over the cull set layout.
[[nodiscard]] bool BuildCullComputePipeline(Renderer& renderer);

}  // namespace kavo::rhi
