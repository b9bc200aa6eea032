#pragma once

namespace kavo::rhi {

class Renderer;

/// Makes the visibility-buffer resolve's graphics pipeline, which start-up
/// leaves to the first frame that draws the resolve: true when it exists
/// afterwards. Nothing is made unless Renderer::CreateMeshletResolvePipeline
/// prepared its inputs; a failure is logged once and not tried again until
/// the meshlet pipelines are made anew. Logs "Meshlet resolve pipeline
/// online (deferred shade from VID)" when it makes it.
bool MakeMeshletResolvePipeline(Renderer& renderer);

}  // namespace kavo::rhi
