#include "engine/rhi/private/sdf/mesh_distance_volume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/vec3.hpp>

#include "engine/rhi/mesh_data.h"
#include "engine/rhi/private/sdf/analytic_sdf.h"
#include "tests/rhi/sdf/mesh_edits.h"

namespace kavo::rhi {
namespace {

using test::Joined;
using test::Scaled;

// A post 0.2 m wide and 3 m tall: its box is fitted to it, so the field is
// as tall and thin as the post, and matches the box's own distance at
// points inside, beside, above and away from it.
TEST(MeshDistanceVolumeTest, ATallThinBoxStaysTallAndThin) {
    const glm::vec3 half(0.1f, 1.5f, 0.1f);
    const std::optional<MeshDistanceVolume> volume = BakeMeshDistanceVolume(Scaled(MeshData::CreateBox(1.0f), half * 2.0f));
    ASSERT_TRUE(volume.has_value());
    EXPECT_GT(volume->halfExtents.y, 1.5f);
    EXPECT_LT(volume->halfExtents.y, 1.9f);
    EXPECT_LT(volume->halfExtents.x, 0.13f);
    struct Case {
        glm::vec3 p;
        const char* what;
    };
    const Case cases[] = {
        {{0.0f, 0.0f, 0.0f}, "centre"},          {{0.0f, 1.3f, 0.0f}, "high inside"},
        {{0.0f, -1.3f, 0.02f}, "low inside"},    {{0.25f, 0.0f, 0.0f}, "beside"},
        {{0.0f, 1.65f, 0.0f}, "just above"},     {{-0.2f, 0.7f, 0.15f}, "beside, diagonal"},
        {{0.6f, 2.5f, -0.4f}, "outside the box"}, {{0.0f, -2.4f, 0.0f}, "far below"},
    };
    for (const Case& c : cases) {
        const float expected = BoxSDF(c.p, half);
        EXPECT_NEAR(SampleMeshDistanceVolume(*volume, c.p), expected, 0.05f + std::abs(expected) * 0.05f) << c.what;
        EXPECT_EQ(SampleMeshDistanceVolume(*volume, c.p) < 0.0f, expected < 0.0f) << c.what;
    }
}

// Two overlapping closed spheres are one solid: the points inside one sphere
// and near the other's surface, where that surface's normal says "outside",
// are still inside. The faces inside the solid make its distances there
// smaller than the way out, never larger.
TEST(MeshDistanceVolumeTest, OverlappingClosedPartsAreOneSolid) {
    const MeshData a = Scaled(MeshData::CreateSphere(24, 12, 0.5f), glm::vec3(1.0f), {-0.3f, 0.0f, 0.0f});
    const MeshData b = Scaled(MeshData::CreateSphere(24, 12, 0.5f), glm::vec3(1.0f), {0.3f, 0.0f, 0.0f});
    const std::optional<MeshDistanceVolume> volume = BakeMeshDistanceVolume(Joined(a, b));
    ASSERT_TRUE(volume.has_value());
    for (const float x : {-0.7f, -0.25f, -0.15f, 0.0f, 0.15f, 0.25f, 0.7f}) {
        EXPECT_LT(SampleMeshDistanceVolume(*volume, {x, 0.0f, 0.0f}), 0.0f) << x;
    }
    const float centre = SampleMeshDistanceVolume(*volume, {0.0f, 0.0f, 0.0f});
    EXPECT_LT(centre, -0.12f);
    EXPECT_GT(centre, -0.42f);
    EXPECT_NEAR(SampleMeshDistanceVolume(*volume, {1.0f, 0.0f, 0.0f}), 0.2f, 0.04f);
    EXPECT_NEAR(SampleMeshDistanceVolume(*volume, {0.0f, 0.9f, 0.0f}), std::hypot(0.3f, 0.9f) - 0.5f, 0.04f);
}

// The tree's leaves reach far above the 1.5 m that a fixed volume round the
// origin would hold: the fitted box holds the whole canopy, and its deepest
// point is inside a leaf cluster high up.
TEST(MeshDistanceVolumeTest, TheTreeCanopyIsInsideItsVolume) {
    const MeshData leaves = MeshData::CreateTree(2.6f, 0.13f, 0, 0, true, 0.34f);
    const std::optional<MeshDistanceVolume> volume = BakeMeshDistanceVolume(leaves);
    ASSERT_TRUE(volume.has_value());
    float top = -std::numeric_limits<float>::max();
    for (const MeshVertex& v : leaves.vertices) {
        top = std::max(top, v.position.y);
    }
    EXPECT_GT(top, 2.5f);
    EXPECT_GT(volume->centre.y + volume->halfExtents.y, top);
    const auto deepest = std::min_element(volume->distances.begin(), volume->distances.end());
    EXPECT_LT(*deepest, -0.15f);
    const auto i = static_cast<std::uint32_t>(deepest - volume->distances.begin());
    EXPECT_GT(MeshVolumeVoxelCentre(*volume, i % 32, (i / 32) % 32, i / 1024).y, 1.5f);
}

// Nothing to bake: no triangle, only indices past the vertices, a position
// that is not a number.
TEST(MeshDistanceVolumeTest, MeshesWithNothingToBakeGiveNoVolume) {
    EXPECT_FALSE(BakeMeshDistanceVolume(MeshData{}).has_value());
    MeshData outOfRange = MeshData::CreateBox(1.0f);
    for (std::uint32_t& i : outOfRange.indices) {
        i += 1000;
    }
    EXPECT_FALSE(BakeMeshDistanceVolume(outOfRange).has_value());
    MeshData notANumber = MeshData::CreateBox(1.0f);
    notANumber.vertices[3].position.y = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(BakeMeshDistanceVolume(notANumber).has_value());
    MeshData huge = MeshData::CreateBox(1.0f);
    huge.vertices[0].position.x = 1e30f;
    EXPECT_TRUE(BakeMeshDistanceVolume(huge).has_value()) << "large but finite still bakes";
}

}  // namespace
}  // namespace kavo::rhi
