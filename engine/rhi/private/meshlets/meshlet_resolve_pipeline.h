#pragma once

namespace kavo::rhi {

class Renderer;

/// Makes the visibility-buffer resolve's graphics pipeline, which start-up
/// leaves to the first frame that draws the resolve, over the renderer's
/// current sets (MeshletRenderer::MakeResolvePipeline): true when it exists
/// afterwards.
bool MakeMeshletResolvePipeline(Renderer& renderer);

}  // namespace kavo::rhi
