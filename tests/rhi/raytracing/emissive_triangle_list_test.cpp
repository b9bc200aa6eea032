// The path tracer's emissive triangles: world positions, emission in the w
// components, UVs, the running area total and the 256-triangle cap.

#include <gtest/gtest.h>

#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/rhi/private/raytracing/emissive_triangle_list.h"

namespace kavo::test {
namespace {

using namespace kavo::rhi;

// Checks how emissive triangles are gathered into one fixed-size list that successive meshes
// append to. Generated or hand-written geometry goes in with a world matrix and an emission
// colour, and the tests read back the count, the area sum and single entries. The list carries its
// state from call to call, so several tests append more than once and check the accumulated
// result. Each generated triangle can be told apart by its x position, which lets a test see which
// triangles were kept and in what order.
struct Strip {
    std::vector<glm::vec3> positions;
    std::vector<std::uint32_t> indices;
    std::vector<glm::vec2> uvs;
};

// n right triangles with legs 1 along x and z (area 0.5 each), side by side.
Strip Triangles(std::uint32_t n) {
    Strip s;
    for (std::uint32_t k = 0; k < n; ++k) {
        const float x = static_cast<float>(k) * 2.0f;
        // The two legs are unit edges, so the area is 0.5. Triangle k starts at x = 2k, for
        // example 6 for k = 3, and the cap test identifies triangles by that value.
        s.positions.insert(s.positions.end(), {{x, 0, 0}, {x + 1, 0, 0}, {x, 0, 1}});
        s.uvs.insert(s.uvs.end(), {{0.1f * k, 0.0f}, {1.0f, 0.25f}, {0.5f, 1.0f}});
        // No vertices are shared: triangle 2 uses indices 6, 7 and 8.
        s.indices.insert(s.indices.end(), {3 * k, 3 * k + 1, 3 * k + 2});
    }
    return s;
}

TEST(EmissiveTriangleListTest, UnitQuadAddsAreaOneInWorldSpaceWithItsEmissionAndUVs) {
    const std::vector<glm::vec3> quad = {{-0.5f, 0, -0.5f}, {0.5f, 0, -0.5f}, {0.5f, 0, 0.5f}, {-0.5f, 0, 0.5f}};
    const std::vector<std::uint32_t> indices = {0, 1, 2, 0, 2, 3};
    const std::vector<glm::vec2> uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    EmissiveTriangleList list;
    // The translation takes corner (-0.5, 0, -0.5) to (9.5, 2, -0.5), so an untransformed position
    // would fail the comparisons below.
    const glm::mat4 moved = glm::translate(glm::mat4(1.0f), glm::vec3(10.0f, 2.0f, 0.0f));
    AppendEmissiveTriangles(list, moved, {4.0f, 5.0f, 6.0f}, quad, indices, uvs);
    ASSERT_EQ(list.count, 2u);
    EXPECT_FLOAT_EQ(list.totalArea, 1.0f);
    const PTEmissiveTri& first = list.triangles[0];
    // The emission's red, green and blue are spread over the w components of v0, v1 and v2; three
    // different values expose a swapped channel.
    EXPECT_EQ(first.v0, glm::vec4(9.5f, 2.0f, -0.5f, 4.0f));
    EXPECT_EQ(first.v1, glm::vec4(10.5f, 2.0f, -0.5f, 5.0f));
    EXPECT_EQ(first.v2, glm::vec4(10.5f, 2.0f, 0.5f, 6.0f));
    // cdf.x is the running area including this triangle, and y and z hold the third vertex's UV,
    // here (1, 1). The second triangle brings x to 1.0 and has third UV (0, 1).
    EXPECT_EQ(first.cdf, glm::vec4(0.5f, 1.0f, 1.0f, 0.0f));
    EXPECT_EQ(first.uv01, glm::vec4(0.0f, 0.0f, 1.0f, 0.0f));
    EXPECT_EQ(list.triangles[1].cdf, glm::vec4(1.0f, 0.0f, 1.0f, 0.0f));
    EXPECT_EQ(list.triangles[1].uv01, glm::vec4(0.0f, 0.0f, 1.0f, 1.0f));

    // Scaled by 2 in x and z, the same quad adds four times the area.
    AppendEmissiveTriangles(list, glm::scale(glm::mat4(1.0f), glm::vec3(2.0f, 1.0f, 2.0f)), {1, 0, 0}, quad,
                            indices, uvs);
    EXPECT_EQ(list.count, 4u);
    // The first quad's 1 plus 2 * 2 = 4 for the scaled one, so area is measured after the
    // transform and the total continues across calls.
    EXPECT_FLOAT_EQ(list.totalArea, 5.0f);
}

TEST(EmissiveTriangleListTest, CapKeepsTheFirstTrianglesInGatherOrder) {
    struct Case {
        const char* label;
        std::uint32_t before;  // triangles of earlier instances already in the list
        std::uint32_t added;   // the mesh's triangles
        std::uint32_t expectedCount;
    };
    const Case cases[] = {
        {"300 triangles keep the first 256", 0, 300, 256},
        {"an earlier instance's 100 leave room for 156", 100, 300, 256},
        {"a full list takes nothing", 256, 5, 256},
        {"room for all", 10, 20, 30},
    };
    for (const Case& c : cases) {
        EmissiveTriangleList list;
        if (c.before > 0) {
            const Strip earlier = Triangles(c.before);
            AppendEmissiveTriangles(list, glm::mat4(1.0f), {0, 0, 1}, earlier.positions, earlier.indices, earlier.uvs);
        }
        const Strip mesh = Triangles(c.added);
        AppendEmissiveTriangles(list, glm::mat4(1.0f), {1, 0, 0}, mesh.positions, mesh.indices, mesh.uvs);
        EXPECT_EQ(list.count, c.expectedCount) << c.label;
        // Only kept triangles may add area: 256 of them give 128, even when 300 were offered.
        EXPECT_FLOAT_EQ(list.totalArea, 0.5f * static_cast<float>(c.expectedCount)) << c.label;
        for (std::uint32_t i = 0; i < list.count; ++i) {
            // Gather order: the earlier instance (blue) first, then the mesh's
            // triangles from its first one.
            const bool earlier = i < c.before;
            EXPECT_EQ(list.triangles[i].v2.w, earlier ? 1.0f : 0.0f) << c.label << " " << i;
            // Turns a list position into the triangle number within its own mesh. With 100 earlier
            // triangles, entry 100 is the mesh's triangle 0, so its x is 0 again.
            const std::uint32_t k = earlier ? i : i - c.before;
            EXPECT_EQ(list.triangles[i].v0.x, static_cast<float>(k) * 2.0f) << c.label << " " << i;
            if (i > 0) {
                // The running area must grow strictly, also across the boundary between the two
                // meshes.
                EXPECT_GT(list.triangles[i].cdf.x, list.triangles[i - 1].cdf.x) << c.label << " " << i;
            }
        }
    }
}

// All three rejected inputs go into the same list, so one check at the end covers them: an
// emission that is above zero but tiny, an index list too short for a triangle, and index 7 where
// only vertices 0 to 2 exist. The last two use full emission, so that only their indices can be
// the reason for rejection.
TEST(EmissiveTriangleListTest, DarkMeshesShortListsAndBadIndicesAddNothing) {
    const Strip one = Triangles(1);
    EmissiveTriangleList list;
    AppendEmissiveTriangles(list, glm::mat4(1.0f), {0.00003f, 0.00003f, 0.00003f}, one.positions, one.indices,
                            one.uvs);
    AppendEmissiveTriangles(list, glm::mat4(1.0f), {1, 1, 1}, one.positions,
                            std::vector<std::uint32_t>{0, 1}, one.uvs);
    AppendEmissiveTriangles(list, glm::mat4(1.0f), {1, 1, 1}, one.positions,
                            std::vector<std::uint32_t>{0, 1, 7}, one.uvs);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.totalArea, 0.0f);
}

}  // namespace
}  // namespace kavo::test
