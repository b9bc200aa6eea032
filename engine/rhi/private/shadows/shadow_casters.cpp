/*
 * Gathers the meshes that cast shadows and records their depth draws. CollectShadowCasters walks
 * the world once and flattens it into a list of buffers, model matrices and slots;
 * RecordShadowCasters then replays that list for a given light matrix, so several passes can share
 * one walk. SameShadowCasters compares two such lists, and DrawShadowCasters joins the walk to a
 * callback for callers that record the draws themselves. The list owns copies of the matrices and
 * handles, but the buffers behind the handles must outlive the recorded commands.
 */
#include "engine/rhi/private/shadows/shadow_casters.h"

#include <array>
#include <bitset>
#include <cstring>

#include <glm/vec4.hpp>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "engine/core/components/gameplay_components.h"
#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/private/scene/mesh_rows.h"
#include "engine/rhi/private/scene/static_draw_batch.h"

namespace kavo::rhi {
namespace {

// The shadow vertex shader's push-constant block.
struct ShadowPushConstants {
    glm::mat4 mvp{1.0f};
    // Fills bytes 64 to 79, which brings the block to 64 + 16 = 80 bytes. It is pushed as zeros
    // with each draw.
    glm::vec4 pad{0.0f};
};
static_assert(sizeof(ShadowPushConstants) == 80, "ShadowPushConstants is a GPU record");

}  // namespace

// out = a x b, column by column: out[j] = a[0] b[j].x + a[1] b[j].y +
// a[2] b[j].z + a[3] b[j].w, added in that order as glm's operator* does, so
// the result is the same to the bit; four-wide, because it runs once per
// caster and cascade.
void MultiplyCasterMvp(glm::mat4& out, const glm::mat4& a, const glm::mat4& b) {
#if defined(__SSE2__)
    // Unaligned loads, because a glm::mat4 need not sit on a 16-byte boundary. All of a is in
    // registers before the first store, and each column of b is read in full before the same
    // column of out is written, so out may be a or b itself.
    const __m128 a0 = _mm_loadu_ps(&a[0].x);
    const __m128 a1 = _mm_loadu_ps(&a[1].x);
    const __m128 a2 = _mm_loadu_ps(&a[2].x);
    const __m128 a3 = _mm_loadu_ps(&a[3].x);
    for (int j = 0; j < 4; ++j) {
        const glm::vec4& c = b[j];
        __m128 r = _mm_mul_ps(a0, _mm_set1_ps(c.x));
        // Multiply and add stay separate steps: a fused multiply-add rounds once instead of twice
        // and could change the last bit.
        r = _mm_add_ps(r, _mm_mul_ps(a1, _mm_set1_ps(c.y)));
        r = _mm_add_ps(r, _mm_mul_ps(a2, _mm_set1_ps(c.z)));
        r = _mm_add_ps(r, _mm_mul_ps(a3, _mm_set1_ps(c.w)));
        _mm_storeu_ps(&out[j].x, r);
    }
#else
    out = a * b;
#endif
}

// Compares position by position, so the same casters in another order count as different. Buffers
// are compared by handle: new contents behind an unchanged handle do not show up here.
bool SameShadowCasters(const std::vector<ShadowCaster>& a, const std::vector<ShadowCaster>& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const ShadowCaster& x = a[i];
        const ShadowCaster& y = b[i];
        // Bits, not values: -0 and 0, or two NaNs, are not taken for each other.
        if (x.mesh.vertexBuffer != y.mesh.vertexBuffer || x.mesh.indexBuffer != y.mesh.indexBuffer ||
            x.mesh.indexCount != y.mesh.indexCount || x.slot != y.slot ||
            std::memcmp(&x.model, &y.model, sizeof(glm::mat4)) != 0) {
            return false;
        }
    }
    return true;
}

std::uint32_t CollectShadowCasters(core::World& world, const ShadowCasterMeshSource& meshes,
                                   std::vector<ShadowCaster>& casters) {
    // Cleared before the early return, so a source without meshBuffers yields an empty list and
    // not the casters of the previous call.
    casters.clear();
    if (!meshes.meshBuffers) {
        return 0;
    }
    // Each slot's buffers are asked for once: the per-entity work stays a
    // table read instead of a call through the source.
    std::array<ShadowCasterMesh, kShadowMeshSlotCount> slotMeshes;
    // Marks the slots already asked for, apart from what they returned: a slot with null buffers
    // is remembered too and not asked for again.
    std::bitset<kShadowMeshSlotCount> known;
    std::vector<MeshRows> rowsList;
    FindMeshRows(world, rowsList);
    for (const MeshRows& rows : rowsList) {
        for (std::uint32_t row = 0; row < rows.count; ++row) {
            const core::MeshComponent& mesh = rows.meshes[row];
            if (!mesh.visible) {
                continue;
            }
            const Transform& transform = rows.transforms[row];
            // The callback, when set, decides alone. Otherwise the row's MeshLOD is passed, or
            // null when these rows have none; the row offset is added only to a real array, as
            // null plus an offset would no longer read as null.
            const std::uint32_t slot =
                meshes.selectMeshLod
                    ? meshes.selectMeshLod(world, rows.entities[row], mesh.meshID, transform)
                    : SelectMeshLodSlot(rows.lods != nullptr ? rows.lods + row : nullptr, mesh.meshID,
                                        transform.position, meshes.lodCameraPosition, meshes.lodViewportHeight,
                                        meshes.lodFieldOfView);
            // The slot indexes both tables below, neither of which checks its range, so 569 and
            // above must be dropped first.
            if (slot >= kShadowMeshSlotCount) {
                continue;
            }
            if (!known[slot]) {
                slotMeshes[slot] = meshes.meshBuffers(slot);
                known[slot] = true;
            }
            const ShadowCasterMesh& buffers = slotMeshes[slot];
            // An indexed draw needs both buffers, so a slot lacking either one casts nothing.
            if (buffers.vertexBuffer == VK_NULL_HANDLE || buffers.indexBuffer == VK_NULL_HANDLE) {
                continue;
            }
            casters.push_back(ShadowCaster{buffers, transform.GetLocalMatrix(), slot});
        }
    }
    return static_cast<std::uint32_t>(casters.size());
}

void RecordShadowCasters(VkCommandBuffer commandBuffer, VkPipelineLayout pipelineLayout,
                         const glm::mat4& lightViewProj, const std::vector<ShadowCaster>& casters) {
    RecordShadowCasters(ShadowPassCommands{}, commandBuffer, pipelineLayout, lightViewProj, casters);
}

void RecordShadowCasters(const ShadowPassCommands& commands, VkCommandBuffer commandBuffer,
                         VkPipelineLayout pipelineLayout, const glm::mat4& lightViewProj,
                         const std::vector<ShadowCaster>& casters) {
    // Starts at null on each call, since buffers bound earlier in the command buffer are not known
    // here. Collected casters have no null buffers, so the first one binds both of its own.
    VkBuffer boundVertex = VK_NULL_HANDLE;
    VkBuffer boundIndex = VK_NULL_HANDLE;
    for (const ShadowCaster& caster : casters) {
        RecordShadowCaster(commands, commandBuffer, pipelineLayout, lightViewProj, caster, boundVertex, boundIndex);
    }
}

// boundVertex and boundIndex carry the binding state from one call to the next. A caller that
// binds other buffers in between must reset them, or the next caster may draw with the wrong
// geometry.
void RecordShadowCaster(const ShadowPassCommands& commands, VkCommandBuffer commandBuffer,
                        VkPipelineLayout pipelineLayout, const glm::mat4& lightViewProj, const ShadowCaster& caster,
                        VkBuffer& boundVertex, VkBuffer& boundIndex) {
    // Casters of one slot usually follow each other (entities of one
    // archetype and mesh): their buffers stay bound.
    if (caster.mesh.vertexBuffer != boundVertex) {
        const VkDeviceSize offset = 0;
        commands.bindVertexBuffers(commandBuffer, 0, 1, &caster.mesh.vertexBuffer, &offset);
        boundVertex = caster.mesh.vertexBuffer;
    }
    if (caster.mesh.indexBuffer != boundIndex) {
        commands.bindIndexBuffer(commandBuffer, caster.mesh.indexBuffer, 0, VK_INDEX_TYPE_UINT32);
        boundIndex = caster.mesh.indexBuffer;
    }
    ShadowPushConstants push;
    MultiplyCasterMvp(push.mvp, lightViewProj, caster.model);
    // Vulkan requires the pipeline layout to declare these 80 bytes for both the vertex and the
    // fragment stage. Push constants are captured per draw, so the local block may go out of scope
    // afterwards.
    commands.pushConstants(commandBuffer, pipelineLayout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                           sizeof(push), &push);
    // One instance from index 0 and vertex 0, as the buffers belong to the slot alone.
    commands.drawIndexed(commandBuffer, caster.mesh.indexCount, 1, 0, 0, 0);
}

// The walk is finished before the first callback, so draw does not run in the middle of the
// iteration. The references it receives point into a local list and are valid only during the
// call. draw must hold a function once there is a caster, because calling an empty std::function
// throws.
std::uint32_t DrawShadowCasters(core::World& world, const ShadowCasterMeshSource& meshes, const ShadowCasterFn& draw) {
    std::vector<ShadowCaster> casters;
    const std::uint32_t count = CollectShadowCasters(world, meshes, casters);
    for (const ShadowCaster& caster : casters) {
        draw(caster.mesh, caster.model);
    }
    return count;
}

}  // namespace kavo::rhi
