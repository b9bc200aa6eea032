// The engine's mesh distance-volume bake against the bake as first written
// (tests/rhi/sdf/mesh_distance_volume_reference.h): the same box and the
// same distance and sign in every voxel, bit for bit, for every built-in
// mesh and for meshes that stress the bake's corners: ties, degenerate and
// sliver triangles, duplicates, flipped windings, far, tiny and huge
// coordinates, open and overlapping parts.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <glm/geometric.hpp>

#include "engine/rhi/mesh_data.h"
#include "engine/rhi/private/sdf/mesh_distance_volume.h"
#include "tests/rhi/sdf/mesh_distance_volume_reference.h"
#include "tests/rhi/sdf/mesh_edits.h"

namespace kavo::rhi::bake_identity {
namespace {

// Two builders fill lists of these pairs, one with the meshes the engine itself uploads and one
// with shapes made to upset the bake. A single comparison helper runs each pair through the
// reference and the engine and compares the raw bytes of the two volumes. The name serves only
// failure messages, so a new case is just one more entry. The last test stands apart: it holds the
// engine's two-step path to its one-call path, without the reference.
struct NamedMesh {
    std::string name;
    MeshData mesh;
};

// A triangle soup; each vertex's normal is its face's, so the faces' own
// windings say which side is out.
MeshData FromTriangles(const std::vector<glm::vec3>& corners) {
    MeshData mesh;
    // Corners are taken three at a time; one or two left over at the end make no triangle.
    for (std::size_t t = 0; t + 2 < corners.size(); t += 3) {
        // Left unnormalised on purpose of the degenerate cases: collinear corners give a zero
        // vector here, where normalising would divide by zero.
        const glm::vec3 n = glm::cross(corners[t + 1] - corners[t], corners[t + 2] - corners[t]);
        for (std::size_t k = 0; k < 3; ++k) {
            MeshVertex v;
            v.position = corners[t + k];
            v.normal = n;
            // The index is the vertex count before the push below, so the two lines must keep this
            // order. No vertex is shared between faces, which lets each keep its own face's
            // normal.
            mesh.indices.push_back(static_cast<std::uint32_t>(mesh.vertices.size()));
            mesh.vertices.push_back(v);
        }
    }
    return mesh;
}

using test::Joined;
using test::Scaled;

// A deterministic generator (xorshift), so the soup is the same everywhere.
struct Random {
    // Any seed but zero will do: shifts and xors of zero give zero, so the generator would never
    // leave it.
    std::uint32_t state = 2463534242u;
    float Next(float lo, float hi) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // The shift leaves 24 bits, as many as a float holds exactly, and 16777216 is 2^24, so the
        // fraction runs from 0 to just below 1. With lo = -1 and hi = 1, a shifted state of
        // 8388608 gives 0.
        return lo + (hi - lo) * static_cast<float>(state >> 8) / 16777216.0f;
    }
};

std::vector<NamedMesh> BuiltinMeshes() {
    // The meshes MeshStore::UploadBuiltins uploads, with its parameters.
    return {
        {"cube", MeshData::CreateBox(1.0f)},
        {"plane", MeshData::CreatePlane(1.0f, 1.0f)},
        {"sphere", MeshData::CreateSphere(32, 16, 0.5f)},
        {"cylinder", MeshData::CreateCylinder(0.5f, 1.0f)},
        {"grass patch", MeshData::CreateGrassPatch(64, 5, 5, 0.7f, 0.9f, 0.02f, 10, 0.12f, 0.0f, 0.0f, 0.0f)},
        {"grass field", MeshData::CreateGrassPatch(500, 5, 4, 6.0f, 1.4f, 0.03f, 70, 0.06f, 0.55f, 0.25f, 0.8f)},
        {"rock", MeshData::CreateRock(0.5f, 0.0f, 0.35f)},
        {"tree trunk", MeshData::CreateTree(2.6f, 0.13f, 0, 0, false, 0.34f)},
        {"tree leaves", MeshData::CreateTree(2.6f, 0.13f, 0, 0, true, 0.34f)},
    };
}

std::vector<NamedMesh> AwkwardMeshes() {
    std::vector<NamedMesh> meshes;
    const MeshData box = MeshData::CreateBox(1.0f);
    meshes.push_back({"one triangle", FromTriangles({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})});
    // Both cross products are zero, so the reference skips these faces in its winding count: the
    // volume exists, but no voxel is inside.
    meshes.push_back({"collinear triangles only",
                      FromTriangles({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {0, 1, 0}, {0, 2, 0}, {0, 3, 0}})});
    // The extent is zero on all axes, so the box rests wholly on the one-centimetre minimum.
    meshes.push_back({"a point, three times", FromTriangles({{0.3f, 0.2f, 0.1f},
                                                             {0.3f, 0.2f, 0.1f},
                                                             {0.3f, 0.2f, 0.1f},
                                                             {0.3f, 0.2f, 0.1f},
                                                             {0.3f, 0.2f, 0.1f},
                                                             {0.3f, 0.2f, 0.1f}})});
    meshes.push_back({"flat quad", MeshData::CreatePlane(3.0f, 0.5f)});
    meshes.push_back({"tall thin post", Scaled(box, {0.2f, 3.0f, 0.2f}, {0, 0, 0})});
    meshes.push_back(
        {"two overlapping spheres", Joined(Scaled(MeshData::CreateSphere(24, 12, 0.5f), glm::vec3(1), {-0.3f, 0, 0}),
                                           Scaled(MeshData::CreateSphere(24, 12, 0.5f), glm::vec3(1), {0.3f, 0, 0}))});
    // Doubled faces can raise the winding count to 2, which must still read as inside, since the
    // rule is "above zero" and not "equal to one".
    meshes.push_back({"every triangle twice", Joined(box, box)});
    MeshData flipped = box;
    // Swapping two corners reverses a face. The normals below must be negated too: the reference
    // turns each face to agree with its vertex normals, so a reversed winding alone would be
    // undone. With both flipped, a line up from within the box meets one face counting -1, and no
    // voxel is inside.
    for (std::size_t t = 0; t + 2 < flipped.indices.size(); t += 3) {
        std::swap(flipped.indices[t + 1], flipped.indices[t + 2]);
    }
    for (MeshVertex& v : flipped.vertices) {
        v.normal = -v.normal;
    }
    meshes.push_back({"flipped winding and normals", flipped});
    meshes.push_back({"far from the origin", Scaled(box, glm::vec3(1.0f), {10000.0f, -5000.0f, 2500.0f})});
    // The minimum extent of 0.01 applies on each axis, so the whole box is far smaller than one
    // voxel.
    meshes.push_back({"a micrometre across", Scaled(box, glm::vec3(1e-6f), {0, 0, 0})});
    meshes.push_back({"a kilometre across", Scaled(MeshData::CreateSphere(16, 8, 0.5f), glm::vec3(1000.0f), {0, 0, 0})});
    MeshData huge = box;
    // The position is finite, so the mesh is not refused, but its square passes the float range of
    // about 3.4e38. Distances that come out infinite or not a number fail the reference's "less
    // than" test and leave a voxel at its starting value.
    huge.vertices[0].position.x = 1e30f;
    meshes.push_back({"one vertex at 1e30", huge});
    MeshData offGrid = box;
    // Three more triangles: the first and last are dropped whole for one bad index, while 7, 7, 7
    // is kept as a single point with a zero normal.
    offGrid.indices.insert(offGrid.indices.end(), {0, 1, 9999, 7, 7, 7, 3, 99, 2});
    meshes.push_back({"indices out of range among good ones", offGrid});
    // Vertices on voxel centres and a terrace of equal heights: many voxels
    // are exactly as far from two or more triangles.
    std::vector<glm::vec3> terrace;
    for (int z = 0; z < 8; ++z) {
        for (int x = 0; x < 8; ++x) {
            // Steps of 0, 0.25 or 0.5: x = 2, z = 3 gives (1 + 1) % 3 = 2, so 0.5. No risers join
            // the steps, and every face points straight up, so none takes part in the winding
            // along z.
            const float h = static_cast<float>((x / 2 + z / 3) % 3) * 0.25f;
            const glm::vec3 p(static_cast<float>(x), h, static_cast<float>(z));
            terrace.insert(terrace.end(), {p, p + glm::vec3(0, 0, 1), p + glm::vec3(1, 0, 0)});
            terrace.insert(terrace.end(), {p + glm::vec3(1, 0, 0), p + glm::vec3(0, 0, 1), p + glm::vec3(1, 0, 1)});
        }
    }
    meshes.push_back({"terraced grid", FromTriangles(terrace)});
    // Slivers: long triangles a hair wide, some nearly degenerate.
    std::vector<glm::vec3> slivers;
    // Slivers and soup draw from this one generator in turn, so changing the number of draws for
    // the slivers also changes the soup.
    Random random;
    for (int i = 0; i < 60; ++i) {
        const glm::vec3 a(random.Next(-1, 1), random.Next(-1, 1), random.Next(-1, 1));
        const glm::vec3 b(random.Next(-1, 1), random.Next(-1, 1), random.Next(-1, 1));
        const float hair = i % 3 == 0 ? 1e-7f : (i % 3 == 1 ? 1e-4f : 1e-2f);
        // The third corner is the edge's midpoint pushed aside by the hair. At 1e-7 that is close
        // to the spacing of floats near 1, so rounding can swallow much of it.
        slivers.insert(slivers.end(), {a, b, (a + b) * 0.5f + glm::vec3(hair, -hair, hair * 0.5f)});
    }
    meshes.push_back({"slivers", FromTriangles(slivers)});
    std::vector<glm::vec3> soup;
    for (int i = 0; i < 400; ++i) {
        const glm::vec3 c(random.Next(-2, 2), random.Next(-1, 1), random.Next(-0.5f, 3));
        soup.insert(soup.end(),
                    {c, c + glm::vec3(random.Next(-0.4f, 0.4f), random.Next(-0.4f, 0.4f), random.Next(-0.4f, 0.4f)),
                     c + glm::vec3(random.Next(-0.4f, 0.4f), random.Next(-0.4f, 0.4f), random.Next(-0.4f, 0.4f))});
    }
    meshes.push_back({"random soup", FromTriangles(soup)});
    // An open tube: the cylinder's side without its caps.
    MeshData tube = MeshData::CreateCylinder(0.5f, 2.0f);
    MeshData side;
    // The caps' vertices come along unused. The reference fits its box to triangles, not to the
    // vertex list, so they have no effect there.
    side.vertices = tube.vertices;
    for (std::size_t t = 0; t + 2 < tube.indices.size(); t += 3) {
        const glm::vec3 n = tube.vertices[tube.indices[t]].normal;
        // Cap normals run along y and side normals across it, so 0.5 parts them; the first corner
        // speaks for the triangle.
        if (std::abs(n.y) < 0.5f) {
            side.indices.insert(side.indices.end(), {tube.indices[t], tube.indices[t + 1], tube.indices[t + 2]});
        }
    }
    meshes.push_back({"open tube", side});
    // Two faces a hair apart facing opposite ways, and an axis-aligned box
    // whose faces lie on the winding lines' axis.
    meshes.push_back({"faces a hair apart", Joined(MeshData::CreatePlane(2.0f, 2.0f),
                                                   Scaled(flipped, {2.0f, 1e-6f, 2.0f}, {0.0f, 1e-6f, 0.0f}))});
    meshes.push_back({"a box on the lines", Scaled(box, {28.0f, 28.0f, 28.0f}, {14.0f, 14.0f, 14.0f})});
    return meshes;
}

// A failed ASSERT returns from this helper only, so the calling loop still goes on to the next
// mesh.
void ExpectSameVolume(const NamedMesh& named) {
    const std::optional<MeshDistanceVolume> expected =
        kavo::test::reference::ReferenceBakeMeshDistanceVolume(named.mesh);
    const std::optional<MeshDistanceVolume> baked = BakeMeshDistanceVolume(named.mesh);
    // Both must agree on refusing a mesh before either is dereferenced.
    ASSERT_EQ(baked.has_value(), expected.has_value()) << named.name;
    if (!expected) {
        return;
    }
    // Bytes are compared because == would take 0.0 and -0.0 as equal and a NaN as different from
    // itself.
    EXPECT_EQ(std::memcmp(&baked->centre, &expected->centre, sizeof(glm::vec3)), 0) << named.name;
    EXPECT_EQ(std::memcmp(&baked->halfExtents, &expected->halfExtents, sizeof(glm::vec3)), 0) << named.name;
    ASSERT_EQ(baked->distances.size(), expected->distances.size()) << named.name;
    // Differences are counted and reported once, rather than as one failure for each voxel.
    std::size_t differing = 0;
    std::size_t first = 0;
    for (std::size_t i = 0; i < expected->distances.size(); ++i) {
        if (std::memcmp(&baked->distances[i], &expected->distances[i], sizeof(float)) != 0) {
            // This must come before the increment, as a count of zero marks the first difference.
            first = differing == 0 ? i : first;
            ++differing;
        }
    }
    // The voxel number is x + 32 * (y + 32 * z): 2083 is x = 3, y = 1, z = 2.
    EXPECT_EQ(differing, 0u) << named.name << ": first at voxel " << first << ", " << baked->distances[first]
                             << " where the reference has " << expected->distances[first];
}

TEST(MeshDistanceVolumeIdentityTest, BuiltinMeshesBakeAsTheReferenceBitForBit) {
    for (const NamedMesh& mesh : BuiltinMeshes()) {
        ExpectSameVolume(mesh);
    }
}

TEST(MeshDistanceVolumeIdentityTest, AwkwardMeshesBakeAsTheReferenceBitForBit) {
    for (const NamedMesh& mesh : AwkwardMeshes()) {
        ExpectSameVolume(mesh);
    }
}

// The two steps give what the one call gives; what the first step refuses,
// the one call refuses.
TEST(MeshDistanceVolumeIdentityTest, PreparingThenBakingIsTheWholeBake) {
    const MeshData leaves = MeshData::CreateTree(2.6f, 0.13f, 0, 0, true, 0.34f);
    const std::optional<PreparedMeshVolume> prepared = PrepareMeshDistanceVolume(leaves);
    ASSERT_TRUE(prepared.has_value());
    // This expects no triangle to be dropped, so the mesh used here must have no index past its
    // vertices.
    EXPECT_EQ(prepared->triangles.size(), leaves.indices.size() / 3);
    const MeshDistanceVolume twoSteps = BakeMeshDistanceVolume(*prepared);
    const std::optional<MeshDistanceVolume> oneCall = BakeMeshDistanceVolume(leaves);
    ASSERT_TRUE(oneCall.has_value());
    EXPECT_EQ(std::memcmp(twoSteps.distances.data(), oneCall->distances.data(), oneCall->distances.size() * 4), 0);
    EXPECT_EQ(twoSteps.centre, oneCall->centre);
    EXPECT_EQ(twoSteps.halfExtents, oneCall->halfExtents);
    MeshData notANumber = MeshData::CreateBox(1.0f);
    notANumber.vertices[5].position.z = std::nanf("");
    EXPECT_FALSE(PrepareMeshDistanceVolume(notANumber).has_value());
    EXPECT_FALSE(PrepareMeshDistanceVolume(MeshData{}).has_value());
}

}  // namespace
}  // namespace kavo::rhi::bake_identity
