// The renderer's DigitalHuman point clouds: the pass is made at start-up and
// recorded inside the scene's "SkinnedDraws" zone, spawning the synthetic face
// while r.dh.demo is on.

#include "engine/rhi/private/frame/renderer_pass_contexts.h"
#include "engine/rhi/private/pointcloud/point_cloud_pass.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {

void Renderer::DrawDigitalHumanDemo(core::World& world, const glm::mat4& viewProj) {
    pointCloud->Record(CurrentFramePass(*this), HdrFrameTarget(*this), NormalFrameTarget(*this), world, viewProj,
                       settings.digitalHumanDemo);
}

}  // namespace kavo::rhi
