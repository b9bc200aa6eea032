/*
 * Pins the closed-form distances of the analytic primitives and the log line that samples them.
 * Distances are negative inside, zero on the surface and positive outside, and a type without a
 * primitive gives zero everywhere it is sampled here. The box function is also tested alone with
 * unequal half extents, which would expose swapped axes.
 */
#include "engine/rhi/private/sdf/analytic_sdf.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/rhi/private/sdf/mesh_sdf_bake.h"

namespace kavo::rhi {
namespace {

struct DistanceCase {
    std::uint32_t type;
    glm::vec3 p;
    float expected;
};

// Inside, on the surface, off a face, off an edge and off a corner of each
// primitive; other types have no shape.
TEST(AnalyticSdfTest, DistancesOfThePrimitives) {
    const float rt2 = std::sqrt(2.0f);
    // The expected values follow from a cube of half extent 0.5, a plate of half extents 0.5, 0.01
    // and 0.5, a sphere of radius 0.5, and a cylinder along y with radius and half height 0.5. For
    // the cylinder at (1, 1, 0), both the side and the cap are 0.5 away, so the distance is
    // sqrt(0.25 + 0.25).
    const DistanceCase cases[] = {
        {0, {0.0f, 0.0f, 0.0f}, -0.5f},
        {0, {0.2f, 0.1f, 0.0f}, -0.3f},
        {0, {0.5f, 0.0f, 0.0f}, 0.0f},
        {0, {0.0f, -1.25f, 0.0f}, 0.75f},
        {0, {1.5f, 1.5f, 0.0f}, rt2},
        {0, {1.5f, 1.5f, 1.5f}, std::sqrt(3.0f)},
        {1, {0.0f, 0.0f, 0.0f}, -0.01f},
        {1, {0.0f, 1.0f, 0.0f}, 0.99f},
        {1, {0.2f, 0.0f, 0.0f}, -0.01f},
        {1, {1.0f, 0.0f, 0.0f}, 0.5f},
        {2, {0.0f, 0.0f, 0.0f}, -0.5f},
        {2, {0.0f, 0.0f, -2.0f}, 1.5f},
        {2, {0.3f, 0.4f, 0.0f}, 0.0f},
        {3, {0.0f, 0.0f, 0.0f}, -0.5f},
        {3, {0.0f, 0.2f, 0.0f}, -0.3f},
        {3, {0.3f, 0.0f, 0.4f}, 0.0f},
        {3, {0.0f, 2.0f, 0.0f}, 1.5f},
        {3, {1.0f, 1.0f, 0.0f}, std::sqrt(0.5f)},
        {3, {2.0f, 0.0f, 0.0f}, 1.5f},
        {4, {0.0f, 0.0f, 0.0f}, 0.0f},
        {4, {3.0f, -2.0f, 1.0f}, 0.0f},
        {568, {0.7f, 0.0f, 0.0f}, 0.0f},
        {0xFFFFFFFFu, {0.0f, 0.0f, 0.0f}, 0.0f},
    };
    for (const DistanceCase& c : cases) {
        EXPECT_NEAR(AnalyticSDF(c.type, c.p), c.expected, 1e-6f)
            << "type " << c.type << " at (" << c.p.x << ", " << c.p.y << ", " << c.p.z << ")";
    }
    EXPECT_NEAR(BoxSDF({3.0f, 0.0f, 0.0f}, {1.0f, 2.0f, 3.0f}), 2.0f, 1e-6f);
    EXPECT_NEAR(BoxSDF({0.0f, 0.0f, 2.5f}, {1.0f, 2.0f, 3.0f}), -0.5f, 1e-6f);
    // Two axes lie outside by 1 each and z lies inside, so only x and y count: sqrt(1 + 1).
    EXPECT_NEAR(BoxSDF({2.0f, 3.0f, 0.0f}, {1.0f, 2.0f, 3.0f}), rt2, 1e-6f);
}

// The start-up line of each volume, as logged.
TEST(AnalyticSdfTest, SampleLinesOfEveryKindOfSlot) {
    // The far values match the point (1.5, 1.5, 1.5): the sphere gives 1.5 * sqrt(3) - 0.5 =
    // 2.098. The plate's mid-face value is 0.5, not 0.99, so that sample lies off its thin side
    // and not above it.
    const std::pair<std::uint32_t, const char*> lines[] = {
        {0, "Aurora cube SDF samples: center=-0.500 mid-face=0.500 far=1.732"},
        {1, "Aurora plane SDF samples: center=-0.010 mid-face=0.500 far=2.054"},
        {2, "Aurora sphere SDF samples: center=-0.500 mid-face=0.500 far=2.098"},
        {3, "Aurora cylinder SDF samples: center=-0.500 mid-face=0.500 far=1.905"},
        {4, "Aurora ? SDF samples: center=0.000 mid-face=0.000 far=0.000"},
        {568, "Aurora ? SDF samples: center=0.000 mid-face=0.000 far=0.000"},
    };
    for (const auto& [type, line] : lines) {
        EXPECT_EQ(FormatMeshSDFSampleLine(type), line) << "type " << type;
    }
}

}  // namespace
}  // namespace kavo::rhi
