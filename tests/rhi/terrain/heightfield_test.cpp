// The heightfield's grid, mesh, normals and splat bytes, and the test
// landscape built from it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/rhi/private/terrain/heightfield.h"
#include "engine/rhi/private/terrain/terrain_test_landscape.h"

namespace kavo::test {
namespace {

using rhi::Heightfield;

TEST(Heightfield, InitializeFallsBackToUnitCells) {
    const struct {
        float cellSize;
        float expected;
    } cases[] = {{0.0005f, 1.0f}, {0.001f, 1.0f}, {0.002f, 0.002f}, {2.0f, 2.0f}, {-3.0f, 1.0f}, {NAN, 1.0f}};
    for (const auto& c : cases) {
        Heightfield field;
        field.Initialize(c.cellSize, 3.0f);
        EXPECT_EQ(field.cellSize, c.expected) << c.cellSize;
    }
    Heightfield field;
    field.Initialize(0.0005f, 3.0f);
    EXPECT_EQ(field.width, 129u);
    EXPECT_EQ(field.height, 129u);
    EXPECT_EQ(field.heights, std::vector<float>(16641, 3.0f));
    EXPECT_EQ(field.splatLayers[0], std::vector<float>(16641, 1.0f));
    EXPECT_EQ(field.splatLayers[3], std::vector<float>(16641, 0.0f));
}

// The landscape's mesh: counts, the far corner and the first cell's two
// triangles; every normal is a unit vector pointing up.
TEST(Heightfield, LandscapeMeshLayout) {
    const Heightfield field = rhi::MakeTerrainTestLandscape();
    const rhi::MeshData mesh = field.BuildMesh();
    ASSERT_EQ(mesh.vertices.size(), 16641u);
    ASSERT_EQ(mesh.indices.size(), 98304u);
    const rhi::MeshVertex& corner = mesh.vertices[128 + 128 * 129];
    EXPECT_EQ(corner.position, glm::vec3(256.0f, rhi::TerrainTestHeight(128, 128), 256.0f));
    EXPECT_EQ(corner.texCoord, glm::vec2(1.0f, 1.0f));
    EXPECT_EQ(mesh.vertices[5 + 7 * 129].position, glm::vec3(10.0f, rhi::TerrainTestHeight(7, 5), 14.0f));
    EXPECT_EQ(mesh.vertices[64].texCoord, glm::vec2(0.5f, 0.0f));
    const std::vector<std::uint32_t> firstCell(mesh.indices.begin(), mesh.indices.begin() + 6);
    EXPECT_EQ(firstCell, (std::vector<std::uint32_t>{0, 1, 129, 1, 130, 129}));
    for (const rhi::MeshVertex& v : mesh.vertices) {
        ASSERT_NEAR(glm::length(v.normal), 1.0f, 1e-5f);
        ASSERT_GT(v.normal.y, 0.0f);
        ASSERT_EQ(v.tangent, glm::vec3(1.0f, 0.0f, 0.0f));
    }
    EXPECT_NEAR(rhi::TerrainTestHeight(0, 0), 0.9f * std::sin(1.3f) * std::sin(0.7f) + 2.0f, 1e-6f);
}

// A flat field keeps (0, 1, 0) everywhere; one raised sample tilts its
// neighbours' normals in the bump's direction: each leans off the slope
// that rises towards the sample (outwards, downhill) and still points up.
TEST(Heightfield, NormalsFollowARaisedSample) {
    Heightfield field;
    field.Initialize(1.0f, 0.0f);
    for (const rhi::MeshVertex& v : field.BuildMesh().vertices) {
        ASSERT_EQ(v.normal, glm::vec3(0.0f, 1.0f, 0.0f));
    }
    const std::uint32_t centre = 64 + 64 * 129;
    field.heights[centre] = 1.0f;
    const rhi::MeshData mesh = field.BuildMesh();
    EXPECT_EQ(mesh.vertices[centre].normal.x, 0.0f);
    EXPECT_GT(mesh.vertices[centre].normal.y, 0.99f);
    const struct {
        int dj, di;
    } neighbours[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (const auto& n : neighbours) {
        const glm::vec3 normal = mesh.vertices[centre + n.dj + n.di * 129].normal;
        // The slope rises towards the sample, so the normal leans along the offset.
        EXPECT_GT(normal.x * static_cast<float>(n.dj) + normal.z * static_cast<float>(n.di), 0.1f)
            << n.dj << "," << n.di;
        EXPECT_GT(normal.y, 0.0f);
    }
    EXPECT_EQ(mesh.vertices[10].normal, glm::vec3(0.0f, 1.0f, 0.0f));  // far away: untouched
}

TEST(Heightfield, SplatBytesClampAndRound) {
    Heightfield field;
    field.Initialize(1.0f, 0.0f);
    field.splatLayers[0][0] = 1.5f;
    field.splatLayers[1][0] = -0.2f;
    field.splatLayers[2][0] = 0.5f;
    field.splatLayers[3][0] = 0.2f;
    field.splatLayers[1][1] = NAN;
    const std::vector<std::uint8_t> texels = field.BuildSplatTexture();
    ASSERT_EQ(texels.size(), 16641u * 4u);
    EXPECT_EQ(std::vector<std::uint8_t>(texels.begin(), texels.begin() + 8),
              (std::vector<std::uint8_t>{255, 0, 128, 51, 255, 0, 0, 0}));
    Heightfield empty;
    EXPECT_TRUE(empty.BuildSplatTexture().empty());
    EXPECT_TRUE(empty.BuildMesh().vertices.empty());
}

// The landscape's weights: snow above 3.9, a full blend in every sample,
// grass, dirt and snow dominant somewhere and rock on the steepest slopes.
TEST(Heightfield, LandscapeWeightsFollowHeightAndSlope) {
    const Heightfield field = rhi::MakeTerrainTestLandscape();
    EXPECT_EQ(field.cellSize, 2.0f);
    float most[4] = {0, 0, 0, 0};
    for (std::size_t s = 0; s < field.heights.size(); ++s) {
        float sum = 0.0f;
        for (int k = 0; k < 4; ++k) {
            sum += field.splatLayers[k][s];
            most[k] = std::max(most[k], field.splatLayers[k][s]);
        }
        ASSERT_NEAR(sum, 1.0f, 1e-5f) << s;
        if (field.heights[s] <= 3.9f) {
            ASSERT_EQ(field.splatLayers[3][s], 0.0f) << s;
        }
    }
    for (const int k : {0, 1, 3}) {
        EXPECT_GT(most[k], 0.5f) << "layer " << k;
    }
    EXPECT_GT(most[2], 0.04f);
}

}  // namespace
}  // namespace kavo::test
