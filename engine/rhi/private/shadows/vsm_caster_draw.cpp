#include "engine/rhi/private/shadows/vsm_caster_draw.h"

#include <glm/vec4.hpp>

namespace kavo::rhi {
namespace {

// The shadow vertex shader's push-constant block.
struct VSMPushConstants {
    glm::mat4 mvp{1.0f};
    glm::vec4 pad{0.0f};
};
static_assert(sizeof(VSMPushConstants) == 80, "VSMPushConstants is a GPU record");

}  // namespace

void DrawVSMCaster(VSMLevelDraw& level, const ShadowCaster& caster, const core::AABB& worldBox) {
    if (!level.frustum.IntersectsAABB(worldBox)) {
        ++level.culled;
        return;
    }
    const ShadowPassCommands& commands = *level.commands;
    if (caster.mesh.vertexBuffer != level.boundVertex) {
        const VkDeviceSize offset = 0;
        commands.bindVertexBuffers(level.commandBuffer, 0, 1, &caster.mesh.vertexBuffer, &offset);
        level.boundVertex = caster.mesh.vertexBuffer;
    }
    if (caster.mesh.indexBuffer != level.boundIndex) {
        commands.bindIndexBuffer(level.commandBuffer, caster.mesh.indexBuffer, 0, VK_INDEX_TYPE_UINT32);
        level.boundIndex = caster.mesh.indexBuffer;
    }
    VSMPushConstants push;
    MultiplyCasterMvp(push.mvp, level.levelMatrix, caster.model);
    commands.pushConstants(level.commandBuffer, level.pipelineLayout,
                           VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(push), &push);
    commands.drawIndexed(level.commandBuffer, caster.mesh.indexCount, 1, 0, 0, 0);
    ++level.drawn;
}

}  // namespace kavo::rhi
