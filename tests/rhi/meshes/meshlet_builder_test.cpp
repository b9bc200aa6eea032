/*
 * Checks the meshlet builder against a slow second implementation and against results worked out
 * by hand. ReferenceBuild clusters a mesh greedily, and ExpectMatchesReference demands the same
 * offsets, counts, vertex lists and triangle bytes in the same order from rhi::BuildMeshletData;
 * built-in shapes, a grid, a fan and seeded random meshes feed it. Other tests cover what the
 * reference leaves out: bounds, spheres, normal cones, refused indices, log lines and the packed
 * GPU arrays. The limits are 64 vertices and 124 triangles per meshlet, so a change to either, or
 * to the walk order, has to be made in both implementations.
 */
#include "engine/rhi/private/meshes/meshlet_builder.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "tests/common/log_capture.h"

namespace kavo::test {
namespace {

using rhi::MeshData;
using rhi::Meshlet;
using rhi::MeshletData;

// The clustering in its plain form, with an ordered map of adjacency
// lists and a stack of triangles: slow, but the oracle the fast builder must
// match meshlet for meshlet.
struct ReferenceClusters {
    // Parallel arrays with one entry per cluster. vertexOffsets counts entries of vertexIndices,
    // while triangleOffsets counts bytes of triangleBytes, three per triangle.
    std::vector<std::uint32_t> vertexOffsets, vertexCounts, triangleOffsets, triangleCounts;
    std::vector<std::uint32_t> vertexIndices;
    // Cluster-local corner numbers: a byte b of cluster i stands for mesh vertex
    // vertexIndices[vertexOffsets[i] + b].
    std::vector<std::uint8_t> triangleBytes;
};

// Starts a cluster at the lowest unused triangle and walks depth first over triangles that share a
// vertex index, until the stack runs dry or 124 triangles are in. Positions are not read, so
// coincident vertices with different indices do not connect. Each whole triangle ends up in
// exactly one cluster.
ReferenceClusters ReferenceBuild(const MeshData& mesh) {
    const std::size_t t = mesh.indices.size() / 3;
    std::map<std::uint32_t, std::vector<std::uint32_t>> adjacency;
    for (std::uint32_t tri = 0; tri < t; ++tri) {
        for (int k = 0; k < 3; ++k) {
            // The lists grow in ascending triangle order, which together with the stack decides
            // the output order. A triangle that repeats a corner is listed once per occurrence.
            adjacency[mesh.indices[tri * 3 + k]].push_back(tri);
        }
    }
    std::vector<bool> used(t, false);
    ReferenceClusters out;
    for (std::uint32_t seed = 0; seed < t; ++seed) {
        if (used[seed]) {
            continue;
        }
        out.vertexOffsets.push_back(static_cast<std::uint32_t>(out.vertexIndices.size()));
        out.triangleOffsets.push_back(static_cast<std::uint32_t>(out.triangleBytes.size()));
        std::map<std::uint32_t, std::uint8_t> local;
        std::uint32_t v = 0;
        std::uint32_t n = 0;
        // The seed always fits, since an empty cluster needs at most 3 of its 64 places, so no
        // cluster comes out empty.
        std::vector<std::uint32_t> stack = {seed};
        while (!stack.empty() && n < 124) {
            const std::uint32_t c = stack.back();
            stack.pop_back();
            // Several neighbours may push the same triangle before its turn comes; the later
            // copies are dropped here.
            if (used[c]) {
                continue;
            }
            // A new corner that appears twice counts twice: (0, 0, 0) would add one vertex but
            // asks for three free places, so a cluster with 62 vertices turns it away. The fast
            // builder must count the same way to match.
            std::uint32_t missing = 0;
            for (int k = 0; k < 3; ++k) {
                missing += local.count(mesh.indices[c * 3 + k]) ? 0 : 1;
            }
            // Passed over but not marked used, so the triangle can return through another
            // neighbour or go to a later cluster. The walk goes on, because a triangle deeper in
            // the stack may need fewer new vertices.
            if (v + missing > 64) {
                continue;
            }
            used[c] = true;
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t vertex = mesh.indices[c * 3 + k];
                auto it = local.find(vertex);
                if (it == local.end()) {
                    // Local numbers run from 0 to 63 at most, so they fit a byte.
                    it = local.emplace(vertex, static_cast<std::uint8_t>(v++)).first;
                    out.vertexIndices.push_back(vertex);
                }
                out.triangleBytes.push_back(it->second);
            }
            ++n;
            // Last in, first out: the next candidate is the highest-numbered unused triangle at
            // the third corner, or at an earlier corner if that one has none left.
            for (int k = 0; k < 3; ++k) {
                for (const std::uint32_t other : adjacency[mesh.indices[c * 3 + k]]) {
                    if (!used[other]) {
                        stack.push_back(other);
                    }
                }
            }
        }
        out.vertexCounts.push_back(v);
        out.triangleCounts.push_back(n);
    }
    return out;
}

// On failure the ASSERT macros leave only this helper; the calling test carries on with its next
// statement.
void ExpectMatchesReference(const MeshData& mesh) {
    const std::optional<MeshletData> built = rhi::BuildMeshletData(mesh);
    ASSERT_TRUE(built.has_value());
    const ReferenceClusters expected = ReferenceBuild(mesh);
    // Has to come before the loop, which indexes the reference arrays by the builder's meshlet
    // count.
    ASSERT_EQ(built->meshlets.size(), expected.vertexCounts.size());
    for (std::size_t i = 0; i < built->meshlets.size(); ++i) {
        const Meshlet& m = built->meshlets[i];
        ASSERT_EQ(m.vertexOffset, expected.vertexOffsets[i]) << "meshlet " << i;
        ASSERT_EQ(m.vertexCount, expected.vertexCounts[i]) << "meshlet " << i;
        ASSERT_EQ(m.triangleOffset, expected.triangleOffsets[i]) << "meshlet " << i;
        ASSERT_EQ(m.triangleCount, expected.triangleCounts[i]) << "meshlet " << i;
        ASSERT_GE(m.vertexCount, 1u);
        ASSERT_LE(m.vertexCount, 64u);
        ASSERT_GE(m.triangleCount, 1u);
        ASSERT_LE(m.triangleCount, 124u);
    }
    ASSERT_EQ(built->vertexIndices, expected.vertexIndices);
    ASSERT_EQ(built->triangleBytes, expected.triangleBytes);
}

rhi::MeshVertex Vertex(const glm::vec3& position, const glm::vec3& normal = {0, 1, 0}) {
    rhi::MeshVertex v;
    v.position = position;
    v.normal = normal;
    return v;
}

// A flat grid of cells x cells quads whose neighbours share corner indices, so clusters can grow
// across it. With 2 cells, the quad at x = 1, z = 1 has a = 4 and b = 7 and gives (4, 7, 5) and
// (5, 7, 8).
MeshData Grid(std::uint32_t cells) {
    MeshData mesh;
    for (std::uint32_t z = 0; z <= cells; ++z) {
        for (std::uint32_t x = 0; x <= cells; ++x) {
            mesh.vertices.push_back(Vertex({static_cast<float>(x), 0.0f, static_cast<float>(z)}));
        }
    }
    for (std::uint32_t z = 0; z < cells; ++z) {
        for (std::uint32_t x = 0; x < cells; ++x) {
            const std::uint32_t a = z * (cells + 1) + x;
            const std::uint32_t b = a + cells + 1;
            mesh.indices.insert(mesh.indices.end(), {a, b, a + 1, a + 1, b, b + 1});
        }
    }
    return mesh;
}

// Hub vertex 0 with rim vertices 1..rim, triangles (0, i, i + 1).
MeshData Fan(std::uint32_t rim) {
    MeshData mesh;
    mesh.vertices.push_back(Vertex({0, 0, 0}));
    for (std::uint32_t i = 1; i <= rim; ++i) {
        // For large rims the angle runs past a full turn (about 200 radians at 20000), so rim
        // positions crowd together. The triangles still connect by index alone.
        const float a = static_cast<float>(i) * 0.01f;
        mesh.vertices.push_back(Vertex({std::cos(a), 0.0f, std::sin(a)}));
    }
    for (std::uint32_t i = 1; i < rim; ++i) {
        mesh.indices.insert(mesh.indices.end(), {0, i, i + 1});
    }
    return mesh;
}

TEST(MeshletBuilder, BoxGivesOneMeshletPerFace) {
    const MeshData box = MeshData::CreateBox(1.0f);
    const std::optional<MeshletData> data = rhi::BuildMeshletData(box);
    ASSERT_TRUE(data.has_value());
    // Each face has four vertices of its own, so no index links two faces and the walk stops after
    // two triangles.
    ASSERT_EQ(data->meshlets.size(), 6u);
    EXPECT_EQ(data->vertexCount, 24u);
    EXPECT_EQ(data->triangleCount, 12u);
    EXPECT_EQ(data->positions.size(), 24u);
    EXPECT_EQ(data->normals[5], glm::vec3(-1, 0, 0));
    EXPECT_EQ(data->texCoords[2], glm::vec2(1, 0));
    for (std::uint32_t face = 0; face < 6; ++face) {
        const Meshlet& m = data->meshlets[face];
        EXPECT_EQ(m.vertexOffset, face * 4);
        EXPECT_EQ(m.vertexCount, 4u);
        EXPECT_EQ(m.triangleOffset, face * 6);
        EXPECT_EQ(m.triangleCount, 2u);
        EXPECT_EQ(m.coneAxis, box.vertices[face * 4].normal);
        EXPECT_EQ(m.coneCutoff, 0.0f);
    }
    // +X: triangles (0, 1, 2), (0, 2, 3); +Y: (8, 10, 9), (8, 11, 10).
    EXPECT_EQ(std::vector<std::uint32_t>(data->vertexIndices.begin(), data->vertexIndices.begin() + 12),
              (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 9, 11}));
    // Local numbers follow first use: +Y lists its vertices as 8, 10, 9, 11, so (8, 11, 10)
    // becomes (0, 3, 1).
    EXPECT_EQ(std::vector<std::uint8_t>(data->triangleBytes.begin(), data->triangleBytes.begin() + 18),
              (std::vector<std::uint8_t>{0, 1, 2, 0, 2, 3, 0, 1, 2, 0, 2, 3, 0, 1, 2, 0, 3, 1}));

    // Bounds of the +X face, and its sphere grown through the corners in local order.
    const Meshlet& px = data->meshlets[0];
    EXPECT_EQ(px.boundsMin, glm::vec3(0.5f, -0.5f, -0.5f));
    EXPECT_EQ(px.boundsMax, glm::vec3(0.5f, 0.5f, 0.5f));
    // These values follow from starting at the box centre with radius 0. The first corner is
    // 0.7071 away, so the radius becomes half of that, 0.3536, and the centre moves to y = z =
    // -0.25. The next three corners raise the radius to 0.5721, 0.7773 and 0.8204. The result
    // depends on corner order and is wider than the tightest sphere, whose radius is 0.7071.
    EXPECT_NEAR(px.center.x, 0.5f, 1e-6f);
    EXPECT_NEAR(px.center.y, -0.1156708f, 1e-5f);
    EXPECT_NEAR(px.center.z, 0.0422003f, 1e-5f);
    EXPECT_NEAR(px.radius, 0.8203851f, 1e-5f);
    for (std::uint32_t i = 0; i < 4; ++i) {
        EXPECT_LE(glm::length(box.vertices[i].position - px.center), px.radius + 1e-5f);
    }
}

TEST(MeshletBuilder, BuiltInMeshesRespectTheLimitsAndMatchTheReference) {
    const MeshData meshes[] = {
        MeshData::CreateSphere(32, 16, 0.5f),
        MeshData::CreateCylinder(0.5f, 1.0f),
        MeshData::CreateGrassPatch(64, 5, 5, 0.7f, 0.9f, 0.02f, 10, 0.12f, 0, 0, 0),
        MeshData::CreateRock(0.5f, 0.0f, 0.35f),
        MeshData::CreateTree(2.6f, 0.13f, 0, 0, false, 0.34f),
        MeshData::CreateTree(2.6f, 0.13f, 0, 0, true, 0.34f),
    };
    for (const MeshData& mesh : meshes) {
        ExpectMatchesReference(mesh);
        const std::optional<MeshletData> data = rhi::BuildMeshletData(mesh);
        ASSERT_TRUE(data.has_value());
        std::uint32_t triangles = 0;
        for (const Meshlet& m : data->meshlets) {
            triangles += m.triangleCount;
            // The sphere holds every vertex; the box is tight.
            for (std::uint32_t i = 0; i < m.vertexCount; ++i) {
                const glm::vec3 p = mesh.vertices[data->vertexIndices[m.vertexOffset + i]].position;
                // The slack allows for rounding in the sphere. The box comparisons have none, so
                // the bounds must not cut off a vertex by even one bit.
                ASSERT_LE(glm::length(p - m.center), m.radius * 1.0001f + 1e-6f);
                ASSERT_TRUE(glm::all(glm::lessThanEqual(m.boundsMin, p)));
                ASSERT_TRUE(glm::all(glm::lessThanEqual(p, m.boundsMax)));
            }
            for (std::uint32_t i = 0; i < m.triangleCount * 3; ++i) {
                ASSERT_LT(data->triangleBytes[m.triangleOffset + i], m.vertexCount);
            }
        }
        // Together with the reference match this shows that no triangle was lost or taken twice.
        EXPECT_EQ(triangles, data->triangleCount);
    }
}

TEST(MeshletBuilder, VertexAndTriangleLimitsCutClusters) {
    // A fan fills 64 vertices with its first 62 triangles; the rest start a second meshlet.
    const std::optional<MeshletData> fan = rhi::BuildMeshletData(Fan(100));
    ASSERT_TRUE(fan.has_value());
    ASSERT_EQ(fan->meshlets.size(), 2u);
    // Vertices 0 to 63 make the 62 triangles (0, 1, 2) to (0, 62, 63). The remaining 99 - 62 = 37
    // use the hub and rim vertices 63 to 100, which is 39 vertices.
    EXPECT_EQ(fan->meshlets[0].vertexCount, 64u);
    EXPECT_EQ(fan->meshlets[0].triangleCount, 62u);
    EXPECT_EQ(fan->meshlets[1].vertexCount, 39u);
    EXPECT_EQ(fan->meshlets[1].triangleCount, 37u);
    for (std::uint32_t i = 0; i < 64; ++i) {
        ASSERT_EQ(fan->vertexIndices[i], i);
    }
    // A vertex on the border is listed again by each meshlet that uses it, here the hub and rim
    // vertex 63.
    EXPECT_EQ(fan->vertexIndices[64], 0u);
    EXPECT_EQ(fan->vertexIndices[65], 63u);

    // 200 copies of one triangle: 124 fit the first meshlet (the seed, then
    // the most recently listed copies), the other 76 the second.
    MeshData copies;
    copies.vertices = {Vertex({0, 0, 0}), Vertex({1, 0, 0}), Vertex({0, 0, 1})};
    for (int i = 0; i < 200; ++i) {
        copies.indices.insert(copies.indices.end(), {0, 1, 2});
    }
    const std::optional<MeshletData> pile = rhi::BuildMeshletData(copies);
    ASSERT_TRUE(pile.has_value());
    ASSERT_EQ(pile->meshlets.size(), 2u);
    EXPECT_EQ(pile->meshlets[0].triangleCount, 124u);
    EXPECT_EQ(pile->meshlets[0].vertexCount, 3u);
    EXPECT_EQ(pile->meshlets[1].triangleCount, 76u);
    // Counted in bytes: 124 x 3 = 372.
    EXPECT_EQ(pile->meshlets[1].triangleOffset, 372u);
    ExpectMatchesReference(copies);
    ExpectMatchesReference(Fan(300));
    ExpectMatchesReference(Grid(24));
}

TEST(MeshletBuilder, SharedIndicesOnlyJoinTriangles) {
    // Three triangles with coincident positions but no shared index: three meshlets.
    MeshData mesh;
    for (int t = 0; t < 3; ++t) {
        mesh.vertices.insert(mesh.vertices.end(), {Vertex({0, 0, 0}), Vertex({1, 0, 0}), Vertex({0, 0, 1})});
        const auto b = static_cast<std::uint32_t>(t * 3);
        mesh.indices.insert(mesh.indices.end(), {b, b + 1, b + 2});
    }
    mesh.indices.push_back(0);  // trailing indices past the last whole triangle are ignored
    // 99 is far outside the 9 vertices, yet the build must succeed: 11 indices make 3 whole
    // triangles and the rest takes no part.
    mesh.indices.push_back(99);
    const std::optional<MeshletData> data = rhi::BuildMeshletData(mesh);
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(data->triangleCount, 3u);
    ASSERT_EQ(data->meshlets.size(), 3u);
    EXPECT_EQ(data->meshlets[2].vertexOffset, 6u);
    EXPECT_EQ(data->meshlets[2].triangleOffset, 6u);

    // Degenerate triangles count a repeated new corner once per occurrence but map it once.
    MeshData degenerate;
    degenerate.vertices = {Vertex({0, 0, 0}), Vertex({1, 0, 0}), Vertex({0, 0, 1})};
    // Triangle 0 maps vertex 1 to 0 and vertex 2 to 1, giving 0, 0, 1. Triangle 2 shares both and
    // follows as 1, 0, 0. Triangle 1 is left to seed a meshlet with a single vertex, hence radius
    // 0.
    degenerate.indices = {1, 1, 2, 0, 0, 0, 2, 1, 1};
    const std::optional<MeshletData> d = rhi::BuildMeshletData(degenerate);
    ASSERT_TRUE(d.has_value());
    ASSERT_EQ(d->meshlets.size(), 2u);  // (0, 0, 0) shares no index with the others
    EXPECT_EQ(d->vertexIndices, (std::vector<std::uint32_t>{1, 2, 0}));
    EXPECT_EQ(d->triangleBytes, (std::vector<std::uint8_t>{0, 0, 1, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(d->meshlets[0].triangleCount, 2u);
    EXPECT_EQ(d->meshlets[1].vertexCount, 1u);
    EXPECT_EQ(d->meshlets[1].radius, 0.0f);
}

TEST(MeshletBuilder, NormalCones) {
    struct Case {
        const char* name;
        std::vector<glm::vec3> normals;
        glm::vec3 axis;
        float cutoff;
    };
    const float s = 0.5f;
    const float c = std::sqrt(3.0f) / 2.0f;
    // The expected cutoff is the sine of the widest angle between the axis and a normal. For 30
    // degrees the smallest dot product is c = 0.866, and sqrt(1 - 0.75) = 0.5; at 90 degrees it is
    // 1. Normals that sum to zero have no mean direction, so the axis falls back to +Z with cutoff
    // 1.
    const std::vector<Case> cases = {
        {"flat", {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}}, {0, 1, 0}, 0.0f},
        {"spread 30 degrees", {{s, c, 0}, {-s, c, 0}, {0, 1, 0}}, {0, 1, 0}, 0.5f},
        {"hemisphere", {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}}, {0, 1, 0}, 1.0f},
        {"cancelling", {{1, 0, 0}, {-1, 0, 0}, {0, 0, 0}}, {0, 0, 1}, 1.0f},
    };
    for (const Case& tc : cases) {
        MeshData mesh;
        mesh.vertices = {Vertex({0, 0, 0}, tc.normals[0]), Vertex({1, 0, 0}, tc.normals[1]),
                         Vertex({0, 0, 1}, tc.normals[2])};
        mesh.indices = {0, 1, 2};
        const std::optional<MeshletData> data = rhi::BuildMeshletData(mesh);
        ASSERT_TRUE(data.has_value()) << tc.name;
        const Meshlet& m = data->meshlets.at(0);
        EXPECT_NEAR(glm::length(m.coneAxis - tc.axis), 0.0f, 1e-6f) << tc.name;
        EXPECT_NEAR(m.coneCutoff, tc.cutoff, 1e-6f) << tc.name;
    }
    // A flat grid: every meshlet faces up with a zero cutoff.
    const std::optional<MeshletData> grid = rhi::BuildMeshletData(Grid(20));
    ASSERT_TRUE(grid.has_value());
    // 20 x 20 cells are 800 triangles, and 6 meshlets hold at most 744.
    EXPECT_GT(grid->meshlets.size(), 6u);
    for (const Meshlet& m : grid->meshlets) {
        EXPECT_EQ(m.coneAxis, glm::vec3(0, 1, 0));
        EXPECT_EQ(m.coneCutoff, 0.0f);
    }
}

TEST(MeshletBuilder, EmptyAndInvalidMeshes) {
    LogCapture log;
    const std::optional<MeshletData> empty = rhi::BuildMeshletData(MeshData{});
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->meshlets.empty());
    EXPECT_EQ(empty->triangleCount, 0u);

    MeshData noTriangles;
    noTriangles.vertices = {Vertex({1, 2, 3})};
    // Two indices make no whole triangle, but the positions are still carried over.
    noTriangles.indices = {0, 0};
    const std::optional<MeshletData> lone = rhi::BuildMeshletData(noTriangles);
    ASSERT_TRUE(lone.has_value());
    EXPECT_TRUE(lone->meshlets.empty());
    EXPECT_EQ(lone->positions, (std::vector<glm::vec3>{{1, 2, 3}}));
    rhi::LogMeshletBuild(*lone);
    // With no meshlets the average must print as 0.0 and not come from a division by zero.
    EXPECT_TRUE(log.Has("Meshlet build: 0 tris → 0 meshlets (avg 0.0 tris/meshlet)"));

    MeshData outOfRange = MeshData::CreatePlane(1.0f, 1.0f);
    outOfRange.indices[4] = 4;
    EXPECT_FALSE(rhi::BuildMeshletData(outOfRange).has_value());
    EXPECT_TRUE(log.Has("Meshlet build refused: index 4 at position 4 is out of range (4 vertices)"));
    // The largest 32-bit index would slip past a bounds check that adds one to it and wraps to 0.
    outOfRange.indices[4] = 0xFFFFFFFFu;
    EXPECT_FALSE(rhi::BuildMeshletData(outOfRange).has_value());
}

TEST(MeshletBuilder, RandomMeshesMatchTheReference) {
    // For a given seed mt19937 yields the same sequence on every standard library. The plain %
    // keeps it that way, since the results of the standard distributions may differ between
    // libraries.
    std::mt19937 random(1234);
    for (int round = 0; round < 30; ++round) {
        MeshData mesh;
        const std::uint32_t vertices = 3 + random() % 150;
        const std::uint32_t triangles = 1 + random() % 700;
        for (std::uint32_t i = 0; i < vertices; ++i) {
            mesh.vertices.push_back(Vertex({static_cast<float>(i % 13), static_cast<float>(i / 13), 0.0f}));
        }
        // Mostly local triangles so clusters grow, some far jumps, some degenerate.
        for (std::uint32_t t = 0; t < triangles; ++t) {
            const std::uint32_t a = random() % vertices;
            for (int k = 0; k < 3; ++k) {
                // About one corner in ten repeats a and one in ten may be any vertex; the others
                // lie among the eight vertices from a on, wrapping at the end of the list.
                const std::uint32_t r = random() % 10;
                mesh.indices.push_back(r == 0 ? a : r == 1 ? random() % vertices : (a + random() % 8) % vertices);
            }
        }
        ExpectMatchesReference(mesh);
    }
}

TEST(MeshletBuilder, LargeAndPathologicalMeshesStayCheap) {
    // A pile of collapsed triangles on one vertex and a wide fan: each would
    // rescan long runs of used triangles per meshlet without skipping them.
    MeshData pile;
    pile.vertices = {Vertex({0, 0, 0})};
    // Vertex 0 is listed 450000 times here, so a walk like the reference's would scan that list
    // three times for each triangle it takes.
    pile.indices.assign(3 * 150000, 0);
    const std::optional<MeshletData> collapsed = rhi::BuildMeshletData(pile);
    ASSERT_TRUE(collapsed.has_value());
    // Rounded up: 1209 full meshlets hold 149916 triangles and one more takes the last 84.
    EXPECT_EQ(collapsed->meshlets.size(), (150000u + 123u) / 124u);

    const std::optional<MeshletData> fan = rhi::BuildMeshletData(Fan(20000));
    ASSERT_TRUE(fan.has_value());
    std::uint32_t triangles = 0;
    for (const Meshlet& m : fan->meshlets) {
        triangles += m.triangleCount;
    }
    EXPECT_EQ(triangles, 19999u);

    const MeshData grid = Grid(300);
    const std::optional<MeshletData> big = rhi::BuildMeshletData(grid);
    ASSERT_TRUE(big.has_value());
    EXPECT_EQ(big->triangleCount, 180000u);
}

TEST(MeshletBuilder, PacksTheGpuBuffers) {
    LogCapture log;
    MeshData box = MeshData::CreateBox(1.0f);
    // Generated boxes are white, so one tinted vertex shows that colours reach the packed array.
    box.vertices[3].color = {0.25f, 0.5f, 0.75f, 1.0f};
    const std::optional<MeshletData> data = rhi::BuildMeshletData(box);
    ASSERT_TRUE(data.has_value());
    rhi::LogMeshletBuild(*data);
    EXPECT_TRUE(log.Has("Meshlet build: 12 tris → 6 meshlets (avg 2.0 tris/meshlet)"));

    const rhi::MeshletGPUContents gpu = rhi::PackMeshletGPUContents(*data, box);
    ASSERT_EQ(gpu.positions.size(), 24u);
    EXPECT_EQ(gpu.positions[0], glm::vec4(0.5f, -0.5f, -0.5f, 0.0f));
    EXPECT_EQ(gpu.normals[4], glm::vec4(-1, 0, 0, 0));
    EXPECT_EQ(gpu.tangents[0], glm::vec4(0, 0, 1, 0));
    EXPECT_EQ(gpu.uvs[1], glm::vec2(1, 1));
    EXPECT_EQ(gpu.vcolors[3], glm::vec4(0.25f, 0.5f, 0.75f, 1.0f));
    EXPECT_EQ(gpu.vertIndices, data->vertexIndices);
    ASSERT_EQ(gpu.primPacked.size(), 12u);
    // One 32-bit word per triangle with the first corner in the lowest byte: 0 | 1 << 8 | 2 << 16
    // = 0x020100.
    EXPECT_EQ(gpu.primPacked[0], 0x020100u);
    EXPECT_EQ(gpu.primPacked[1], 0x030200u);
    EXPECT_EQ(gpu.primPacked[5], 0x010300u);  // +Y: local (0, 3, 1)
    ASSERT_EQ(gpu.meshlets.size(), 6u);
    // Meshlet 2 starts at byte 12 in MeshletData, and 12 / 3 = 4 here.
    EXPECT_EQ(gpu.meshlets[2].triangleOffset, 4u);  // triangles, not bytes
    EXPECT_EQ(gpu.meshlets[2].vertexOffset, 8u);
    EXPECT_EQ(gpu.meshlets[2].triangleCount, 2u);
    // Axis in xyz, cutoff in w; the sphere below is packed the same way, with its radius in w.
    EXPECT_EQ(gpu.meshlets[2].cone, glm::vec4(0, 1, 0, 0));
    EXPECT_EQ(gpu.meshlets[0].boundingSphere, glm::vec4(data->meshlets[0].center, data->meshlets[0].radius));
}

}  // namespace
}  // namespace kavo::test
