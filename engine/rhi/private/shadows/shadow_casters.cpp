#include "engine/rhi/private/shadows/shadow_casters.h"

#include <glm/vec4.hpp>

#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"

namespace kavo::rhi {
namespace {

// The shadow vertex shader's push-constant block.
struct ShadowPushConstants {
    glm::mat4 mvp{1.0f};
    glm::vec4 pad{0.0f};
};
static_assert(sizeof(ShadowPushConstants) == 80, "ShadowPushConstants is a GPU record");

}  // namespace

std::uint32_t DrawShadowCasters(core::World& world, const ShadowCasterMeshSource& meshes, const ShadowCasterFn& draw) {
    std::uint32_t drawn = 0;
    world.ForEach<Transform, core::MeshComponent>([&](EntityID id, Transform& transform, core::MeshComponent& mesh) {
        if (!mesh.visible) {
            return;
        }
        const std::uint32_t slot =
            meshes.selectMeshLod ? meshes.selectMeshLod(world, id, mesh.meshID, transform) : mesh.meshID;
        if (slot >= kShadowMeshSlotCount || !meshes.meshBuffers) {
            return;
        }
        const ShadowCasterMesh buffers = meshes.meshBuffers(slot);
        if (buffers.vertexBuffer == VK_NULL_HANDLE || buffers.indexBuffer == VK_NULL_HANDLE) {
            return;
        }
        draw(buffers, transform.GetLocalMatrix());
        ++drawn;
    });
    return drawn;
}

void ShadowCasterRecorder::operator()(const ShadowCasterMesh& mesh, const glm::mat4& model) const {
    const VkDeviceSize offset = 0;
    vkCmdBindVertexBuffers(commandBuffer, 0, 1, &mesh.vertexBuffer, &offset);
    vkCmdBindIndexBuffer(commandBuffer, mesh.indexBuffer, 0, VK_INDEX_TYPE_UINT32);
    ShadowPushConstants push;
    push.mvp = lightViewProj * model;
    vkCmdPushConstants(commandBuffer, pipelineLayout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                       sizeof(push), &push);
    vkCmdDrawIndexed(commandBuffer, mesh.indexCount, 1, 0, 0, 0);
}

}  // namespace kavo::rhi
