#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <vulkan/vulkan.h>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "engine/core/ecs/entity_id.h"
#include "engine/rhi/private/shadows/shadow_pass_commands.h"

namespace kavo {
struct Transform;
}

namespace kavo::core {
class World;
}

namespace kavo::rhi {

/// Mesh slots the renderer has (0..568).
inline constexpr std::uint32_t kShadowMeshSlotCount = 569;

/// A mesh slot's own buffers as a depth pass binds them; null buffers mean
/// the slot has none.
struct ShadowCasterMesh {
    VkBuffer vertexBuffer = VK_NULL_HANDLE;
    VkBuffer indexBuffer = VK_NULL_HANDLE;  // 32-bit indices
    std::uint32_t indexCount = 0;
};

/// What the caster draw reads of the renderer's meshes. The renderer core
/// fills it: its level-of-detail camera and its mesh-slot table.
struct ShadowCasterMeshSource {
    /// Where level-of-detail distances are measured from, the viewport height
    /// and the vertical field of view (radians): an entity with a MeshLOD
    /// casts with the level the scene draws (SelectMeshLodSlot).
    glm::vec3 lodCameraPosition{0.0f};
    float lodViewportHeight = 0.0f;
    float lodFieldOfView = 1.0471976f;
    /// When set, replaces the built-in level-of-detail choice above.
    std::function<std::uint32_t(core::World&, EntityID, std::uint32_t baseMeshId, const Transform&)> selectMeshLod;
    /// The buffers of a slot below kShadowMeshSlotCount; asked at most once
    /// per slot and collection.
    std::function<ShadowCasterMesh(std::uint32_t slot)> meshBuffers;
};

/// One caster of the frame: its slot's buffers and its model matrix.
struct ShadowCaster {
    ShadowCasterMesh mesh;
    glm::mat4 model{1.0f};
    std::uint32_t slot = 0;  // the mesh slot drawn (after the level-of-detail choice), below 569
};

/// The caster walk (rules of DrawShadowCasters) done once: replaces the list's
/// contents with the frame's casters in world order, keeping its capacity so
/// a steady scene allocates nothing. Returns the number of casters.
std::uint32_t CollectShadowCasters(core::World& world, const ShadowCasterMeshSource& meshes,
                                   std::vector<ShadowCaster>& casters);

/// Whether two caster lists draw the same: equal length, and per caster the
/// same buffers, index count and slot and a model matrix equal to the bit.
[[nodiscard]] bool SameShadowCasters(const std::vector<ShadowCaster>& a, const std::vector<ShadowCaster>& b);

/// out = lightViewProj x model, the same to the bit as glm's product.
void MultiplyCasterMvp(glm::mat4& out, const glm::mat4& lightViewProj, const glm::mat4& model);

/// Records every caster with the shadow pipeline bound: the slot's buffers are
/// bound only when they change from the previous caster's; one 80-byte push
/// (mvp = light view-projection x model) and one indexed draw per caster.
void RecordShadowCasters(VkCommandBuffer commandBuffer, VkPipelineLayout pipelineLayout,
                         const glm::mat4& lightViewProj, const std::vector<ShadowCaster>& casters);
/// The same through the given command entry points.
void RecordShadowCasters(const ShadowPassCommands& commands, VkCommandBuffer commandBuffer,
                         VkPipelineLayout pipelineLayout, const glm::mat4& lightViewProj,
                         const std::vector<ShadowCaster>& casters);
/// One caster of such a pass: its slot's buffers are bound unless they are
/// `boundVertex` and `boundIndex`, which then name them; one 80-byte push
/// (mvp = light view-projection x model) and one indexed draw.
void RecordShadowCaster(const ShadowPassCommands& commands, VkCommandBuffer commandBuffer,
                        VkPipelineLayout pipelineLayout, const glm::mat4& lightViewProj, const ShadowCaster& caster,
                        VkBuffer& boundVertex, VkBuffer& boundIndex);

/// Receives each caster to draw: its slot's buffers and its model matrix.
using ShadowCasterFn = std::function<void(const ShadowCasterMesh& mesh, const glm::mat4& model)>;

/// The shared caster walk of the cascade, spot and point passes: every entity
/// with Transform and a visible MeshComponent, its slot chosen by the level of
/// detail; slots past 568 and slots without their own vertex or index buffer
/// are skipped. There is no light-frustum culling and no per-mesh shadow
/// switch. Returns the number of casters handed to draw.
std::uint32_t DrawShadowCasters(core::World& world, const ShadowCasterMeshSource& meshes, const ShadowCasterFn& draw);


}  // namespace kavo::rhi
