// The virtual shadow map's per-level caster draw with recording entry
// points: casters whose world box misses a level's frustum are counted
// culled and record nothing; the others are drawn with the level's matrix.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/private/shadows/shadow_casters.h"
#include "engine/rhi/private/shadows/virtual_shadow_math.h"
#include "engine/rhi/private/shadows/vsm_caster_draw.h"

namespace kavo::test {
namespace {

using namespace kavo::rhi;

// Runs caster drawing and caster collection without a device. Vulkan entry points carry no user
// pointer, so the fake ones below append to a single global record, which the draw test clears
// before it hands them over through ShadowPassCommands. Each caster row then goes through
// DrawVSMCaster, and the record and the level's counters are compared with the rows marked as
// drawn. The second test walks a small world and looks at the slot each collected caster keeps.
struct Recorded {
    std::vector<VkBuffer> vertexBinds;
    std::vector<VkBuffer> indexBinds;
    std::vector<glm::mat4> pushes;
    std::vector<std::uint32_t> drawIndexCounts;
};
Recorded g_recorded;

VKAPI_ATTR void VKAPI_CALL RecordBindVertex(VkCommandBuffer, uint32_t, uint32_t, const VkBuffer* buffers,
                                            const VkDeviceSize*) {
    g_recorded.vertexBinds.push_back(buffers[0]);
}
VKAPI_ATTR void VKAPI_CALL RecordBindIndex(VkCommandBuffer, VkBuffer buffer, VkDeviceSize, VkIndexType type) {
    EXPECT_EQ(type, VK_INDEX_TYPE_UINT32);
    g_recorded.indexBinds.push_back(buffer);
}
VKAPI_ATTR void VKAPI_CALL RecordPush(VkCommandBuffer, VkPipelineLayout, VkShaderStageFlags stages, uint32_t offset,
                                      uint32_t size, const void* data) {
    EXPECT_EQ(stages, VkShaderStageFlags(VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT));
    EXPECT_EQ(offset, 0u);
    // The 80 bytes are a 64-byte matrix and four floats of padding expected to be zero; both are
    // copied out because the data arrives as an untyped pointer.
    EXPECT_EQ(size, 80u);
    glm::mat4 mvp;
    std::memcpy(&mvp, data, sizeof(mvp));
    float pad[4];
    std::memcpy(pad, static_cast<const char*>(data) + 64, sizeof(pad));
    EXPECT_EQ(pad[0] + pad[1] + pad[2] + pad[3], 0.0f);
    g_recorded.pushes.push_back(mvp);
}
VKAPI_ATTR void VKAPI_CALL RecordDraw(VkCommandBuffer, uint32_t indices, uint32_t instances, uint32_t, int32_t,
                                      uint32_t) {
    EXPECT_EQ(instances, 1u);
    g_recorded.drawIndexCounts.push_back(indices);
}

// The handle is only stored and compared here, never given to a driver, so a plain number will do.
VkBuffer FakeBuffer(std::uintptr_t n) {
    return reinterpret_cast<VkBuffer>(n);
}

// Mesh n gets vertex buffer 0x1000 + n and index buffer 0x2000 + n, so a recorded handle tells
// both the mesh and the kind of buffer.
ShadowCaster CasterAt(const glm::vec3& position, std::uintptr_t mesh) {
    ShadowCaster caster;
    caster.mesh.vertexBuffer = FakeBuffer(0x1000 + mesh);
    caster.mesh.indexBuffer = FakeBuffer(0x2000 + mesh);
    caster.mesh.indexCount = 36;
    caster.model = glm::translate(glm::mat4(1.0f), position);
    caster.slot = 0;
    return caster;
}

TEST(VSMCasterDraw, CullsAgainstTheLevelFrustumAndCountsBothWays) {
    g_recorded = {};
    ShadowPassCommands commands;
    commands.bindVertexBuffers = RecordBindVertex;
    commands.bindIndexBuffer = RecordBindIndex;
    commands.pushConstants = RecordPush;
    commands.drawIndexed = RecordDraw;

    // Level 0 (+-25 m) of an overhead sun around the origin.
    const std::array<glm::mat4, 4> levels =
        ComputeVSMLevelMatrices({0.0f, 1.0f, 0.0f}, glm::vec3(0.0f), {25.0f, 50.0f, 100.0f, 200.0f});
    // The level keeps a pointer to the commands, so they must outlive it. Its frustum has to come
    // from the same matrix that it pushes, or culling and drawing would disagree.
    VSMLevelDraw level;
    level.commands = &commands;
    level.frustum = core::Frustum::FromMatrix(levels[0]);
    level.levelMatrix = levels[0];

    // The caster's model matrix moves this to a world box. At x = 25.3 the box spans 24.8 to 25.8
    // and crosses the 25 m edge, while at x = 30 it starts at 29.5 and misses.
    const core::AABB unitBox{glm::vec3(-0.5f), glm::vec3(0.5f)};
    struct Case {
        glm::vec3 position;
        std::uintptr_t mesh;
        bool drawn;
    };
    const std::vector<Case> cases = {
        {{0.0f, 0.0f, 0.0f}, 1, true},
        {{10.0f, 3.0f, -10.0f}, 1, true},     // same mesh: its buffers stay bound
        {{30.0f, 0.0f, 0.0f}, 1, false},      // past +25 m sideways
        {{25.3f, 0.0f, 0.0f}, 2, true},       // its box reaches inside
        {{0.0f, 0.0f, -26.0f}, 2, false},
        {{0.0f, 610.0f, 0.0f}, 2, false},     // past the depth range toward the sun
        {{0.0f, -190.0f, 0.0f}, 2, true},     // far below, still inside the range
        {{0.0f, -210.0f, 0.0f}, 2, false},
        {{-5.0f, 0.0f, 5.0f}, 3, true},
    };
    // Row order matters: the drawn meshes run 1, 1, 2, 2, 3, and buffers are bound only when the
    // mesh changes, which makes three binds for five draws.
    for (const Case& c : cases) {
        const ShadowCaster caster = CasterAt(c.position, c.mesh);
        DrawVSMCaster(level, caster, unitBox.Transform(caster.model));
    }
    EXPECT_EQ(level.drawn, 5u);
    EXPECT_EQ(level.culled, 4u);
    // A wrong size stops the test here, since the loop below takes one push for each drawn row.
    ASSERT_EQ(g_recorded.drawIndexCounts.size(), 5u);
    ASSERT_EQ(g_recorded.pushes.size(), 5u);
    EXPECT_EQ(g_recorded.vertexBinds, (std::vector<VkBuffer>{FakeBuffer(0x1001), FakeBuffer(0x1002), FakeBuffer(0x1003)}));
    EXPECT_EQ(g_recorded.indexBinds, (std::vector<VkBuffer>{FakeBuffer(0x2001), FakeBuffer(0x2002), FakeBuffer(0x2003)}));
    std::size_t push = 0;
    for (const Case& c : cases) {
        if (c.drawn) {
            EXPECT_EQ(g_recorded.pushes[push++], levels[0] * glm::translate(glm::mat4(1.0f), c.position));
        }
    }
}

// The caster walk keeps the slot it chose, so the pass can look its bounds up.
TEST(VSMCasterDraw, CollectedCastersCarryTheirLevelOfDetailSlot) {
    core::World world;
    for (const std::uint32_t mesh : {0u, 7u}) {
        const EntityID id = world.CreateEntity();
        world.AddComponent(id, Transform{});
        world.AddComponent(id, core::MeshComponent{mesh, 0, true, false});
    }
    ShadowCasterMeshSource source;
    // Mesh 7 becomes slot 8 while 0 stays, so an 8 in the result shows that the chosen slot was
    // stored, not the component's own mesh.
    source.selectMeshLod = [](core::World&, EntityID, std::uint32_t base, const Transform&) {
        return base == 7 ? 8u : base;
    };
    source.meshBuffers = [](std::uint32_t slot) {
        return ShadowCasterMesh{FakeBuffer(0x1000 + slot), FakeBuffer(0x2000 + slot), 36};
    };
    std::vector<ShadowCaster> casters;
    ASSERT_EQ(CollectShadowCasters(world, source, casters), 2u);
    EXPECT_EQ(casters[0].slot, 0u);
    EXPECT_EQ(casters[1].slot, 8u);
}

}  // namespace
}  // namespace kavo::test
