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

std::uint32_t CollectShadowCasters(core::World& world, const ShadowCasterMeshSource& meshes,
                                   std::vector<ShadowCaster>& casters) {
    casters.clear();
    if (!meshes.meshBuffers) {
        return 0;
    }
    world.ForEach<Transform, core::MeshComponent>([&](EntityID id, Transform& transform, core::MeshComponent& mesh) {
        if (!mesh.visible) {
            return;
        }
        const std::uint32_t slot =
            meshes.selectMeshLod ? meshes.selectMeshLod(world, id, mesh.meshID, transform) : mesh.meshID;
        if (slot >= kShadowMeshSlotCount) {
            return;
        }
        const ShadowCasterMesh buffers = meshes.meshBuffers(slot);
        if (buffers.vertexBuffer == VK_NULL_HANDLE || buffers.indexBuffer == VK_NULL_HANDLE) {
            return;
        }
        casters.push_back(ShadowCaster{buffers, transform.GetLocalMatrix()});
    });
    return static_cast<std::uint32_t>(casters.size());
}

void RecordShadowCasters(VkCommandBuffer commandBuffer, VkPipelineLayout pipelineLayout,
                         const glm::mat4& lightViewProj, const std::vector<ShadowCaster>& casters) {
    VkBuffer boundVertex = VK_NULL_HANDLE;
    VkBuffer boundIndex = VK_NULL_HANDLE;
    ShadowPushConstants push;
    for (const ShadowCaster& caster : casters) {
        // Casters of one slot usually follow each other (entities of one
        // archetype and mesh): their buffers stay bound.
        if (caster.mesh.vertexBuffer != boundVertex) {
            const VkDeviceSize offset = 0;
            vkCmdBindVertexBuffers(commandBuffer, 0, 1, &caster.mesh.vertexBuffer, &offset);
            boundVertex = caster.mesh.vertexBuffer;
        }
        if (caster.mesh.indexBuffer != boundIndex) {
            vkCmdBindIndexBuffer(commandBuffer, caster.mesh.indexBuffer, 0, VK_INDEX_TYPE_UINT32);
            boundIndex = caster.mesh.indexBuffer;
        }
        push.mvp = lightViewProj * caster.model;
        vkCmdPushConstants(commandBuffer, pipelineLayout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                           sizeof(push), &push);
        vkCmdDrawIndexed(commandBuffer, caster.mesh.indexCount, 1, 0, 0, 0);
    }
}

std::uint32_t DrawShadowCasters(core::World& world, const ShadowCasterMeshSource& meshes, const ShadowCasterFn& draw) {
    std::vector<ShadowCaster> casters;
    const std::uint32_t count = CollectShadowCasters(world, meshes, casters);
    for (const ShadowCaster& caster : casters) {
        draw(caster.mesh, caster.model);
    }
    return count;
}

}  // namespace kavo::rhi
