/*
 * Pins the output of the procedural mesh generators: vertex and index counts, their order,
 * positions, texture coordinates, normals and tangents, and for the noise-driven shapes a few
 * exact values. ExpectWellFormed and ExpectWithin hold the checks that the shapes share, and each
 * test adds its own. Vertices are looked up by number, so the tests rely on the generators'
 * layout, in which a ring of n sides has n + 1 vertices because the seam is stored twice.
 * Reordered vertices, indices or random draws fail here even if the shape looks the same.
 */
#include "engine/rhi/private/meshes/procedural_mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/rhi/mesh_data.h"

namespace kavo::test {
namespace {

using rhi::MeshData;
using rhi::MeshVertex;

constexpr float kEps = 1e-5f;

void ExpectVec3(const glm::vec3& actual, const glm::vec3& expected, float eps = kEps) {
    EXPECT_NEAR(actual.x, expected.x, eps);
    EXPECT_NEAR(actual.y, expected.y, eps);
    EXPECT_NEAR(actual.z, expected.z, eps);
}

void ExpectVec2(const glm::vec2& actual, const glm::vec2& expected, float eps = kEps) {
    EXPECT_NEAR(actual.x, expected.x, eps);
    EXPECT_NEAR(actual.y, expected.y, eps);
}

// What every generator promises of every mesh it makes.
void ExpectWellFormed(const MeshData& mesh, bool white = true) {
    ASSERT_EQ(mesh.indices.size() % 3, 0u);
    for (const std::uint32_t index : mesh.indices) {
        ASSERT_LT(index, mesh.vertices.size());
    }
    for (const MeshVertex& v : mesh.vertices) {
        // Grass tints its vertices, so its tests pass white = false; alpha must be 1 either way.
        if (white) {
            ASSERT_EQ(v.color, glm::vec4(1.0f));
        }
        ASSERT_EQ(v.color.w, 1.0f);
        ASSERT_EQ(v.boneIndices, glm::uvec4(0u));
        ASSERT_EQ(v.boneWeights, glm::vec4(0.0f));
        ASSERT_EQ(v.lightmapUV, glm::vec2(0.0f));
        // A NaN normal fails here as well, since no comparison with NaN holds.
        ASSERT_NEAR(glm::length(v.normal), 1.0f, 1e-4f);
        ASSERT_TRUE(std::isfinite(v.position.x) && std::isfinite(v.position.y) && std::isfinite(v.position.z));
    }
}

// Measures from the origin and allows no slack; callers add kEps where rounding can push a vertex
// past the limit, as on the sphere and the cylinder.
void ExpectWithin(const MeshData& mesh, const glm::vec3& halfExtents) {
    for (const MeshVertex& v : mesh.vertices) {
        ASSERT_LE(std::fabs(v.position.x), halfExtents.x);
        ASSERT_LE(std::fabs(v.position.y), halfExtents.y);
        ASSERT_LE(std::fabs(v.position.z), halfExtents.z);
    }
}

TEST(MeshVertex, ByteLayoutIsTheFileAndGpuRecord) {
    MeshVertex v;
    EXPECT_EQ(v.color, glm::vec4(1.0f));
    v.position = {1.0f, 2.0f, 3.0f};
    v.boneIndices = {7u, 8u, 9u, 10u};
    v.lightmapUV = {0.25f, 0.75f};
    // Position starts at byte 0, so its y is at 4. boneIndices starts at 60 and its fourth
    // component lies 12 bytes further on. lightmapUV starts at 92, so its y fills the last four
    // bytes of the 100. Copying with memcpy reads them without alignment or aliasing problems.
    unsigned char bytes[100];
    std::memcpy(bytes, &v, sizeof(bytes));
    float f = 0.0f;
    std::memcpy(&f, bytes + 4, 4);
    EXPECT_EQ(f, 2.0f);
    std::uint32_t u = 0;
    std::memcpy(&u, bytes + 60 + 12, 4);
    EXPECT_EQ(u, 10u);
    std::memcpy(&f, bytes + 96, 4);
    EXPECT_EQ(f, 0.75f);
}

TEST(ProceduralMesh, HashesAndStreamsMatchTheirDefinitions) {
    using namespace rhi::procedural_mesh;
    EXPECT_EQ(Hash(0), 0u);
    EXPECT_EQ(Hash(1), 0x688990C0u);
    EXPECT_EQ(Hash(2), 0xD1132181u);
    EXPECT_EQ(Hash(12345), 0x912EFCF7u);
    // The low 24 bits of Hash(1) give this value: 0x8990C0 / 0xFFFFFF = 0.53736499.
    EXPECT_NEAR(HashUnit(1), 0.53736499f, 1e-7f);
    EXPECT_NEAR(HashSigned(7), 0.04543916f, 1e-7f);
    EXPECT_NEAR(ValueNoise({0.3f, 1.7f, -2.2f}, 1337), 0.56412462f, 2e-6f);
    EXPECT_NEAR(ValueNoise({-5.5f, 0.25f, 9.75f}, 7), 0.56709989f, 2e-6f);
    TreeRandom random(2025);
    // Each call advances the generator, so the three values hold only in this order from a fresh
    // seed.
    EXPECT_FLOAT_EQ(random.Next(), 0.21903163f);
    EXPECT_FLOAT_EQ(random.Next(), 0.43502992f);
    EXPECT_FLOAT_EQ(random.Next(), 0.08472252f);
}

TEST(ProceduralMesh, BoxFacesCornersAndWinding) {
    const MeshData box = MeshData::CreateBox(1.0f);
    // Faces cannot share corners, because each needs its own normal and tangent: 6 x 4 vertices,
    // and 6 x 2 triangles x 3 indices.
    ASSERT_EQ(box.vertices.size(), 24u);
    ASSERT_EQ(box.indices.size(), 36u);
    ExpectWellFormed(box);
    // +X and -X take (b, b+1, b+2), (b, b+2, b+3); the other faces (b, b+2, b+1), (b, b+3, b+2).
    const std::vector<std::uint32_t> expected = {0,  1,  2,  0,  2,  3,  4,  5,  6,  4,  6,  7,
                                                 8,  10, 9,  8,  11, 10, 12, 14, 13, 12, 15, 14,
                                                 16, 18, 17, 16, 19, 18, 20, 22, 21, 20, 23, 22};
    // On +X the triangle (0, 1, 2) has edges (0, 0, 1) and (0, 1, 1) from its first corner. Their
    // cross product is (-1, 0, 0), so the index order runs against the outward normal; code that
    // culls by winding has to agree with that.
    EXPECT_EQ(box.indices, expected);
    ExpectVec3(box.vertices[0].position, {0.5f, -0.5f, -0.5f});
    ExpectVec3(box.vertices[1].position, {0.5f, -0.5f, 0.5f});
    ExpectVec3(box.vertices[2].position, {0.5f, 0.5f, 0.5f});
    ExpectVec2(box.vertices[0].texCoord, {0, 1});
    ExpectVec3(box.vertices[9].position, {-0.5f, 0.5f, 0.5f});  // +Y, second corner
    ExpectVec2(box.vertices[9].texCoord, {0, 0});
    ExpectVec3(box.vertices[23].position, {0.5f, 0.5f, -0.5f});
    ExpectVec2(box.vertices[23].texCoord, {0, 0});

    const glm::vec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    const glm::vec3 tangents[6] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {-1, 0, 0}};
    for (std::size_t face = 0; face < 6; ++face) {
        for (std::size_t k = 0; k < 4; ++k) {
            const MeshVertex& v = box.vertices[face * 4 + k];
            EXPECT_EQ(v.normal, normals[face]);
            EXPECT_EQ(v.tangent, tangents[face]);
            // Each corner must lie on its face's plane, half an edge from the centre.
            EXPECT_FLOAT_EQ(glm::dot(v.position, normals[face]), 0.5f);
        }
    }
    ExpectWithin(MeshData::CreateBox(3.0f), glm::vec3(1.5f));
}

TEST(ProceduralMesh, PlaneVerticesAndIndices) {
    const MeshData plane = MeshData::CreatePlane(1.0f, 1.0f);
    ASSERT_EQ(plane.vertices.size(), 4u);
    // Both triangles use the diagonal between vertices 1 and 2.
    EXPECT_EQ(plane.indices, (std::vector<std::uint32_t>{0, 1, 2, 1, 3, 2}));
    ExpectWellFormed(plane);
    ExpectVec3(plane.vertices[0].position, {-0.5f, 0.0f, -0.5f});
    ExpectVec3(plane.vertices[1].position, {0.5f, 0.0f, -0.5f});
    ExpectVec3(plane.vertices[3].position, {0.5f, 0.0f, 0.5f});
    ExpectVec2(plane.vertices[3].texCoord, {1, 1});
    ExpectVec2(plane.vertices[2].texCoord, {0, 1});
    EXPECT_EQ(plane.vertices[2].normal, glm::vec3(0, 1, 0));
    EXPECT_EQ(plane.vertices[2].tangent, glm::vec3(1, 0, 0));
    // The first size spans x and the second z, each centred on the origin: 4 gives 2.0 and 2 gives
    // 1.0.
    ExpectVec3(MeshData::CreatePlane(4.0f, 2.0f).vertices[3].position, {2.0f, 0.0f, 1.0f});
}

TEST(ProceduralMesh, SphereRingsFromTheTopPole) {
    const MeshData sphere = MeshData::CreateSphere(32, 16, 0.5f);
    // 16 bands need 17 rings of 33 vertices, 561 in all; 32 x 16 quads x 6 indices give 3072, so
    // the quads at the poles are counted too.
    ASSERT_EQ(sphere.vertices.size(), 561u);
    ASSERT_EQ(sphere.indices.size(), 3072u);
    ExpectWellFormed(sphere);
    ExpectVec3(sphere.vertices[0].position, {0.0f, 0.5f, 0.0f});
    ExpectVec2(sphere.vertices[0].texCoord, {0, 0});
    // Ring 8 is the equator; column 8 is a quarter turn.
    const MeshVertex& equator = sphere.vertices[8 * 33 + 8];
    // Columns turn from +X towards +Z. At a quarter turn the position is on +Z and the tangent,
    // which follows growing u, points along -X.
    ExpectVec3(equator.position, {0.0f, 0.0f, 0.5f});
    ExpectVec3(equator.normal, {0.0f, 0.0f, 1.0f});
    ExpectVec3(equator.tangent, {-1.0f, 0.0f, 0.0f});
    ExpectVec2(equator.texCoord, {0.25f, 0.5f});
    // The seam column repeats the first position with u = 1.
    ExpectVec3(sphere.vertices[8 * 33 + 32].position, sphere.vertices[8 * 33].position);
    ExpectVec2(sphere.vertices[8 * 33 + 32].texCoord, {1.0f, 0.5f});
    ExpectVec3(sphere.vertices[560].position, {0.0f, -0.5f, 0.0f});
    // With b = a + 33 on the ring below, each quad gives (a, b, a + 1) and (a + 1, b, b + 1). The
    // last quad has a = 15 x 33 + 31 = 526.
    EXPECT_EQ(std::vector<std::uint32_t>(sphere.indices.begin(), sphere.indices.begin() + 12),
              (std::vector<std::uint32_t>{0, 33, 1, 1, 33, 34, 1, 34, 2, 2, 34, 35}));
    EXPECT_EQ(std::vector<std::uint32_t>(sphere.indices.end() - 6, sphere.indices.end()),
              (std::vector<std::uint32_t>{526, 559, 527, 527, 559, 560}));
    ExpectWithin(sphere, glm::vec3(0.5f + kEps));
    // A sphere without slices yields an empty mesh and must not divide by zero.
    EXPECT_TRUE(MeshData::CreateSphere(0, 4, 1.0f).vertices.empty());
}

TEST(ProceduralMesh, CylinderSideAndCaps) {
    const MeshData cylinder = MeshData::CreateCylinder(0.5f, 1.0f);
    // The side has 33 columns x 2 = 66 vertices, and each cap a centre plus 33 on its ring, 34.
    // Indices: 32 x 6 = 192 for the side and 32 x 3 = 96 for each cap.
    ASSERT_EQ(cylinder.vertices.size(), 134u);
    ASSERT_EQ(cylinder.indices.size(), 384u);
    ExpectWellFormed(cylinder);
    ExpectVec3(cylinder.vertices[0].position, {0.5f, -0.5f, 0.0f});
    ExpectVec3(cylinder.vertices[1].position, {0.5f, 0.5f, 0.0f});
    ExpectVec2(cylinder.vertices[0].texCoord, {0, 1});
    ExpectVec2(cylinder.vertices[1].texCoord, {0, 0});
    // Side columns store the bottom vertex and then the top one, so column 8 starts at vertex 16
    // and the repeated seam column at 64.
    ExpectVec3(cylinder.vertices[16].tangent, {-1.0f, 0.0f, 0.0f});  // column 8, a quarter turn
    ExpectVec3(cylinder.vertices[16].position, {0.0f, -0.5f, 0.5f});
    ExpectVec3(cylinder.vertices[64].position, cylinder.vertices[0].position);  // the seam
    ExpectVec2(cylinder.vertices[64].texCoord, {1, 1});

    // The top cap has its centre at 66 and its ring at 67 to 99; the bottom cap has them at 100
    // and at 101 to 133.
    ExpectVec3(cylinder.vertices[66].position, {0.0f, 0.5f, 0.0f});
    EXPECT_EQ(cylinder.vertices[66].normal, glm::vec3(0, 1, 0));
    ExpectVec2(cylinder.vertices[67].texCoord, {1.0f, 0.5f});
    ExpectVec3(cylinder.vertices[100].position, {0.0f, -0.5f, 0.0f});
    EXPECT_EQ(cylinder.vertices[133].normal, glm::vec3(0, -1, 0));
    ExpectVec2(cylinder.vertices[75].texCoord, {0.5f, 1.0f});  // top ring, a quarter turn

    const auto& idx = cylinder.indices;
    EXPECT_EQ(std::vector<std::uint32_t>(idx.begin(), idx.begin() + 6), (std::vector<std::uint32_t>{0, 2, 1, 1, 2, 3}));
    // The top cap's triangles fill indices 192 to 287, after the side.
    EXPECT_EQ(std::vector<std::uint32_t>(idx.begin() + 192, idx.begin() + 195),
              (std::vector<std::uint32_t>{66, 67, 68}));
    EXPECT_EQ(std::vector<std::uint32_t>(idx.begin() + 285, idx.begin() + 288),
              (std::vector<std::uint32_t>{66, 98, 99}));
    // The bottom cap swaps the two ring corners, (100, 102, 101) against (66, 67, 68), because it
    // faces the other way.
    EXPECT_EQ(std::vector<std::uint32_t>(idx.begin() + 288, idx.begin() + 291),
              (std::vector<std::uint32_t>{100, 102, 101}));
    EXPECT_EQ(std::vector<std::uint32_t>(idx.end() - 3, idx.end()), (std::vector<std::uint32_t>{100, 133, 132}));
    ExpectWithin(cylinder, glm::vec3(0.5f + kEps));
}

TEST(ProceduralMesh, GrassPatchBladesAndFirstRing) {
    const MeshData grass = MeshData::CreateGrassPatch(64, 5, 5, 0.7f, 0.9f, 0.02f, 10, 0.12f, 0, 0, 0);
    // A blade has 6 rings of 6 vertices, 36, and 5 x 5 quads x 6 = 150 indices; 64 blades make
    // 2304 and 9600.
    ASSERT_EQ(grass.vertices.size(), 2304u);
    ASSERT_EQ(grass.indices.size(), 9600u);
    ExpectWellFormed(grass, false);
    ExpectWithin(grass, {0.9f, 1.5f, 0.9f});

    // Blade 0, ring 0: vertices 0 and 1; ring 5: vertices 30 and 31.
    const MeshVertex& v0 = grass.vertices[0];
    ExpectVec3(v0.position, {-0.40533986f, 0.00147955f, 0.05023624f});
    ExpectVec3(v0.normal, {0.0f, 0.07397742f, 0.99725992f});
    ExpectVec2(v0.texCoord, {0.16006441f, 0.0f});
    EXPECT_NEAR(v0.color.r, 0.77271958f, kEps);
    EXPECT_EQ(v0.color.r, v0.color.b);
    ExpectVec3(grass.vertices[1].position, {-0.38631881f, 0.00051229f, 0.03645036f});
    ExpectVec3(grass.vertices[30].position, {0.19422072f, 1.18439134f, 0.16318660f});
    ExpectVec3(grass.vertices[31].position, {0.19188172f, 1.18681840f, 0.16422399f});
    ExpectVec2(grass.vertices[31].texCoord, {0.16006441f, 1.0f});
    EXPECT_EQ(std::vector<std::uint32_t>(grass.indices.begin(), grass.indices.begin() + 6),
              (std::vector<std::uint32_t>{0, 6, 1, 6, 7, 1}));
    EXPECT_EQ(grass.indices[150], 36u);  // blade 1 starts at vertex 36

    // Wind bends the lean direction; blade 3 of a windy, unthinned patch.
    const MeshData windy = MeshData::CreateGrassPatch(4, 0, 4, 6.0f, 1.4f, 0.03f, 70, 0.06f, 0.55f, 0.25f, 0.0f);
    // 120 vertices over 4 blades are 30 each, so a second argument of 0 gives the same six rings
    // as 5 does. Blade 3 therefore starts at vertex 90.
    ASSERT_EQ(windy.vertices.size(), 120u);
    ExpectVec3(windy.vertices[90].position, {-2.49486331f, -0.00373703f, -1.03875288f});
}

TEST(ProceduralMesh, GrassThinningDropsWholeBlades) {
    const MeshData grass = MeshData::CreateGrassPatch(500, 5, 4, 6.0f, 1.4f, 0.03f, 70, 0.06f, 0.55f, 0.25f, 0.8f);
    ExpectWellFormed(grass, false);
    ExpectWithin(grass, {4.5f, 2.5f, 4.5f});
    // Six rings of 5 vertices (4 sides and the seam) make 30 per blade, and 5 x 4 quads x 6 make
    // 120 indices. A remainder would mean that thinning had cut a blade in half.
    ASSERT_EQ(grass.vertices.size() % 30, 0u);
    const std::size_t blades = grass.vertices.size() / 30;
    EXPECT_EQ(grass.indices.size(), blades * 120);
    // A thinning of 0.8 has to remove some blades and leave some; the exact number is left open.
    EXPECT_GT(blades, 0u);
    EXPECT_LT(blades, 500u);

    // Degenerate requests stay safe: no sides gives nothing, no clumps means one clump.
    EXPECT_TRUE(MeshData::CreateGrassPatch(10, 0, 0, 1.0f, 1.0f, 0.1f, 2, 0.1f, 0, 0, 0).vertices.empty());
    const MeshData oneClump = MeshData::CreateGrassPatch(3, 0, 3, 1.0f, 1.0f, 0.1f, 0, 0.1f, 0, 0, 0);
    // Three sides and the seam give 4 vertices per ring, and 6 rings make 24 per blade.
    EXPECT_EQ(oneClump.vertices.size(), 3u * 24u);
    ExpectWellFormed(oneClump, false);
}

TEST(ProceduralMesh, RockDisplacesTheSphereAndKeepsUnitNormals) {
    const MeshData rock = MeshData::CreateRock(0.5f, 0.0f, 0.35f);
    const MeshData sphere = MeshData::CreateSphere(48, 24, 0.5f);
    ASSERT_EQ(rock.vertices.size(), 1225u);
    ASSERT_EQ(rock.indices.size(), 6912u);
    // The rock keeps the sphere's grid, 49 x 25 vertices and 48 x 24 x 6 indices, and moves only
    // the vertices. Its texture coordinates and tangents are compared exactly below for the same
    // reason.
    EXPECT_EQ(rock.indices, sphere.indices);
    ExpectWellFormed(rock);
    ExpectWithin(rock, glm::vec3(0.8f));
    ExpectVec3(rock.vertices[0].position, {0.0f, 0.53332526f, 0.0f});
    // Vertex 60 is ring 1, column 11, since each ring has 49 vertices.
    ExpectVec3(rock.vertices[60].position, {0.00865775f, 0.50382346f, 0.06576216f});
    for (std::size_t i = 0; i < rock.vertices.size(); ++i) {
        ASSERT_EQ(rock.vertices[i].texCoord, sphere.vertices[i].texCoord);
        ASSERT_EQ(rock.vertices[i].tangent, sphere.vertices[i].tangent);
    }
    // Mid-latitude normals point outward.
    EXPECT_GT(glm::dot(rock.vertices[12 * 49 + 5].normal, rock.vertices[12 * 49 + 5].position), 0.0f);

    // A zero radius collapses every triangle: each normal falls back to +Y.
    const MeshData flat = MeshData::CreateRock(0.0f, 0.0f, 0.35f);
    for (const MeshVertex& v : flat.vertices) {
        ASSERT_EQ(v.normal, glm::vec3(0, 1, 0));
        ASSERT_EQ(v.position, glm::vec3(0.0f));
    }
}

TEST(ProceduralMesh, TreeHalvesShareOneRandomWalk) {
    // The calls differ only in the flag that picks branches or leaves. Both must make the same
    // random draws in the same order, including those needed only by the other half, or the leaves
    // would come away from the branch tips.
    const MeshData branches = MeshData::CreateTree(2.6f, 0.13f, 0, 0, false, 0.34f);
    const MeshData leaves = MeshData::CreateTree(2.6f, 0.13f, 0, 0, true, 0.34f);
    ExpectWellFormed(branches);
    ExpectWellFormed(leaves);
    // Across: within the built-in slots' culling extents (the crowns rise above y = 2.8 and 3.2).
    ExpectWithin(branches, {1.8f, 4.0f, 1.8f});
    ExpectWithin(leaves, {2.2f, 4.0f, 2.2f});

    // The third and fourth arguments must not affect the result: 7 and 9 give the same bytes as 0
    // and 0.
    const MeshData again = MeshData::CreateTree(2.6f, 0.13f, 7, 9, false, 0.34f);
    ASSERT_EQ(std::memcmp(again.vertices.data(), branches.vertices.data(), branches.vertices.size() * 100), 0);
    EXPECT_EQ(again.indices, branches.indices);

    // Tubes of 12 vertices and 30 indices; leaf clusters of 54 and 240.
    ASSERT_EQ(branches.vertices.size() % 12, 0u);
    const std::size_t tubes = branches.vertices.size() / 12;
    EXPECT_EQ(branches.indices.size(), tubes * 30);
    ASSERT_EQ(leaves.vertices.size() % 54, 0u);
    const std::size_t clusters = leaves.vertices.size() / 54;
    EXPECT_EQ(leaves.indices.size(), clusters * 240);
    // Two children at each of four levels give 2^4 = 16 tips, and three give 3^4 = 81.
    EXPECT_GE(clusters, 16u);  // at least two children per branch, four levels
    EXPECT_LE(clusters, 81u);
    EXPECT_GT(tubes, clusters);

    // The trunk: rings at y = 0 (radius 0.13) and y = 1.3 (radius 0.13 x 0.72).
    ExpectVec3(branches.vertices[0].position, {0.0f, 0.0f, 0.13f});
    ExpectVec3(branches.vertices[0].tangent, {0.0f, 1.0f, 0.0f});
    // Vertex 8 is column 2 of the upper ring, so u = 2 / 5 and v = 1.
    ExpectVec2(branches.vertices[8].texCoord, {0.4f, 1.0f});
    EXPECT_NEAR(branches.vertices[6].position.y, 1.3f, kEps);
    EXPECT_NEAR(glm::length(glm::vec2(branches.vertices[6].position.x, branches.vertices[6].position.z)), 0.13f * 0.72f,
                kEps);
    EXPECT_EQ(std::vector<std::uint32_t>(branches.indices.begin(), branches.indices.begin() + 6),
              (std::vector<std::uint32_t>{0, 6, 1, 6, 7, 1}));

    // Every leaf cluster hangs at the tip of a tube of the other half: its top
    // pole is the tip centre raised by the leaf radius.
    std::vector<glm::vec3> tips;
    for (std::size_t t = 0; t < tubes; ++t) {
        glm::vec3 centre(0.0f);
        // Averages five of the upper ring's six vertices. The sixth repeats the first at the seam
        // and would pull the centre towards it.
        for (std::size_t h = 0; h < 5; ++h) {
            centre += branches.vertices[t * 12 + 6 + h].position;
        }
        tips.push_back(centre / 5.0f);
    }
    for (std::size_t c = 0; c < clusters; ++c) {
        // Vertex 0 of a cluster is its top pole, so taking off the leaf radius gives the cluster's
        // centre.
        const glm::vec3 centre = leaves.vertices[c * 54].position - glm::vec3(0.0f, 0.34f, 0.0f);
        bool found = false;
        for (const glm::vec3& tip : tips) {
            found = found || glm::length(tip - centre) < 1e-4f;
        }
        EXPECT_TRUE(found) << "leaf cluster " << c;
        // Indices count through the whole mesh, so each cluster's first index has to be shifted by
        // the 54 vertices of every cluster before it.
        EXPECT_EQ(leaves.indices[c * 240], c * 54);
    }
}

}  // namespace
}  // namespace kavo::test
