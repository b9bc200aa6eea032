// Debug-line boxes, the per-call cap, and the gizmo line sets.

#include <gtest/gtest.h>

#include <vector>

#include <glm/geometric.hpp>

#include "engine/rhi/private/scene/debug_line_geometry.h"

namespace kavo::test {
namespace {

using namespace kavo::rhi;

void ExpectVec(const glm::vec4& actual, const glm::vec4& expected) {
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(actual[i], expected[i], 1e-5f) << "component " << i;
    }
}

TEST(DebugLineBox, SpansTheSegmentAndIsThinAcrossIt) {
    // Along +X: side = normalize(cross(x, y)) = +Z, up = cross(z, x) = +Y.
    const auto horizontal = DebugLineBoxMatrix(DebugLine{1, 2, 3, 5, 2, 3});
    ASSERT_TRUE(horizontal.has_value());
    ExpectVec((*horizontal)[0], {0, 0, 0.02f, 0});
    ExpectVec((*horizontal)[1], {0, 0.02f, 0, 0});
    ExpectVec((*horizontal)[2], {4, 0, 0, 0});
    ExpectVec((*horizontal)[3], {3, 2, 3, 1});
    // The unit box's end faces land on the segment's ends.
    ExpectVec(*horizontal * glm::vec4(0, 0, 0.5f, 1), {5, 2, 3, 1});
    ExpectVec(*horizontal * glm::vec4(0, 0, -0.5f, 1), {1, 2, 3, 1});

    // A vertical segment takes the X axis as reference: side = cross(y, x) = -Z.
    const auto vertical = DebugLineBoxMatrix(DebugLine{0, 0, 0, 0, 2, 0});
    ASSERT_TRUE(vertical.has_value());
    ExpectVec((*vertical)[0], {0, 0, -0.02f, 0});
    EXPECT_NEAR(glm::length(glm::vec3((*vertical)[1])), 0.02f, 1e-6f);
    ExpectVec((*vertical)[2], {0, 2, 0, 0});

    EXPECT_FALSE(DebugLineBoxMatrix(DebugLine{0, 0, 0, 0.0005f, 0, 0}).has_value());
    EXPECT_FALSE(DebugLineBoxMatrix(DebugLine{1, 1, 1, 1, 1, 1}).has_value());
}

TEST(DebugLineBox, OneCallDrawsAtMost2048SegmentsAndSkipsShortOnes) {
    std::vector<DebugLine> lines(3000, DebugLine{0, 0, 0, 1, 0, 0, 0.5f, 0.25f, 1, 1});
    lines[1] = DebugLine{0, 0, 0, 0.0005f, 0, 0};
    const auto draws = BuildDebugLineDraws(lines.data(), 3000);
    EXPECT_EQ(draws.size(), 2047u);  // the first 2048, less the short one
    EXPECT_EQ(draws[0].color, glm::vec4(0.5f, 0.25f, 1, 1));
    EXPECT_TRUE(BuildDebugLineDraws(nullptr, 5).empty());
    EXPECT_TRUE(BuildDebugLineDraws(lines.data(), 0).empty());
}

TEST(DebugGizmos, FrozenFrustumGivesTwelveEdgesThroughTheClipCorners) {
    std::vector<DebugLine> lines;
    AppendFrustumLines(glm::mat4(1.0f), glm::vec4(1, 0.95f, 0.2f, 1), lines);
    ASSERT_EQ(lines.size(), 12u);
    // Identity: the near plane is z = 0 and the far plane z = 1.
    EXPECT_EQ(lines[0].fromZ, 0.0f);
    EXPECT_EQ(lines[4].fromZ, 1.0f);
    EXPECT_EQ(lines[8].fromZ, 0.0f);
    EXPECT_EQ(lines[8].toZ, 1.0f);
    EXPECT_EQ(lines[8].fromX, lines[8].toX);
    EXPECT_FLOAT_EQ(lines[11].g, 0.95f);
}

TEST(DebugGizmos, ProbeCirclesHave96SegmentsAndAMinimumRadius) {
    std::vector<DebugLine> lines;
    AppendReflectionProbeGizmo(glm::vec3(1, 2, 3), 0.0f, false, lines);
    ASSERT_EQ(lines.size(), 96u);
    // First segment of the XZ circle starts at angle 0, radius 0.01.
    EXPECT_FLOAT_EQ(lines[0].fromX, 1.01f);
    EXPECT_FLOAT_EQ(lines[0].fromY, 2.0f);
    EXPECT_FLOAT_EQ(lines[0].fromZ, 3.0f);
    EXPECT_FLOAT_EQ(lines[0].r, 0.45f);
    // Then the XY circle, then the YZ circle.
    EXPECT_FLOAT_EQ(lines[1].fromX, 1.01f);
    EXPECT_FLOAT_EQ(lines[2].fromY, 2.01f);
    EXPECT_FLOAT_EQ(lines[2].fromX, 1.0f);
    lines.clear();
    AppendReflectionProbeGizmo(glm::vec3(0), 4.0f, true, lines);
    EXPECT_FLOAT_EQ(lines[0].fromX, 4.0f);
    EXPECT_FLOAT_EQ(lines[0].g, 0.85f);
}

}  // namespace
}  // namespace kavo::test
