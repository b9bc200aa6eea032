// Debug lines drawn as thin boxes of the unit-box slot, and the pre-rotation
// of rectangles into the swap chain's images.

#include "engine/rhi/mesh_slot.h"
#include "engine/rhi/private/frame/pre_rotation.h"
#include "engine/rhi/private/scene/debug_line_geometry.h"
#include "engine/rhi/private/scene/scene_draw_state.h"
#include "engine/rhi/private/scene/scene_pipelines.h"
#include "engine/rhi/private/vulkan/device/vulkan_swapchain.h"
#include "engine/rhi/private/vulkan/pipelines/vulkan_pipeline.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {

// Draws each accepted segment as the box of mesh slot 0 with the wireframe pipeline. It records
// into the current command buffer, so a rendering scope must be open.
void Renderer::DrawDebugLines(const DebugLine* lines, std::uint32_t count) {
    if (lines == nullptr || count == 0 || !scenePipelines->Wireframe() || !HasOwnBuffers(meshes->Slots()[0])) {
        return;
    }
    const std::vector<DebugLineDraw> draws = BuildDebugLineDraws(lines, count);
    // The list can be empty even for a non-zero count, when each segment was too short; no state
    // is bound in that case.
    if (draws.empty()) {
        return;
    }
    const MeshSlot& box = meshes->Slots()[0];
    const auto* pipeline = static_cast<const vulkan::VulkanPipelineBase*>(scenePipelines->Wireframe());
    const VkCommandBuffer cmd = CurrentCommandBuffer(*this);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->GetPipeline());
    BindOwnMeshBuffers(cmd, box);
    BindSceneDescriptorSets(*this, cmd, pipeline->GetLayout());
    // Pipeline, buffers and sets are bound once above, and only the push constants change between
    // lines. One reflection-probe gizmo therefore costs 96 indexed draws.
    for (const DebugLineDraw& draw : draws) {
        const ScenePushConstants push = MakeScenePush(*this, draw.model, draw.color);
        vkCmdPushConstants(cmd, pipeline->GetLayout(), VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                           sizeof(push), &push);
        vkCmdDrawIndexed(cmd, box.indexCount, 1, 0, 0, 0);
    }
}

// Passes the swap chain's extent and transform to PreRotateViewportFor. Without a swap chain there
// is no transform to apply, so the viewport comes back unchanged.
VkViewport Renderer::PreRotateViewport(const VkViewport& viewport) const {
    if (!swapchain) {
        return viewport;
    }
    const VkExtent2D logical = swapchain->GetExtent();
    return PreRotateViewportFor(swapchain->GetTransform(), logical.width, logical.height, viewport);
}

// Follows the same path as PreRotateViewport, so viewport and scissor are turned by the same
// transform and extent and stay in step.
VkRect2D Renderer::PreRotateScissor(const VkRect2D& scissor) const {
    if (!swapchain) {
        return scissor;
    }
    const VkExtent2D logical = swapchain->GetExtent();
    return PreRotateScissorFor(swapchain->GetTransform(), logical.width, logical.height, scissor);
}

}  // namespace kavo::rhi
