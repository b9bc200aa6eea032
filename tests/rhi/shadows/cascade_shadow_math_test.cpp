#include "engine/rhi/private/shadows/cascade_shadow_math.h"

#include <gtest/gtest.h>

#include <cmath>

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/trigonometric.hpp>

namespace kavo::test {
namespace {

using namespace kavo::rhi;

glm::vec3 Project(const glm::mat4& m, const glm::vec3& p) {
    const glm::vec4 clip = m * glm::vec4(p, 1.0f);
    return glm::vec3(clip) / clip.w;
}

TEST(CascadeShadowMath, SplitsFollowThePracticalScheme) {
    struct Case {
        float farPlane;
        std::uint32_t count;
        std::array<float, 6> expected;
    };
    const Case cases[] = {
        {500.0f, 4, {62.96f, 128.56f, 217.24f, 500.0f, 0.0f, 0.0f}},
        {1000.0f, 4, {125.54f, 255.03f, 425.01f, 1000.0f, 0.0f, 0.0f}},
        {500.0f, 2, {128.56f, 500.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
        {500.0f, 1, {500.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
        {500.0f, 0, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        const auto splits = ComputeCascadeSplits(0.1f, c.farPlane, c.count, 0.5f);
        for (std::size_t i = 0; i < 6; ++i) {
            EXPECT_NEAR(splits[i], c.expected[i], 0.01f) << "far " << c.farPlane << " count " << c.count << " i " << i;
        }
    }
    // Seven asks for more than the cap: six splits, the last at far exactly.
    const auto capped = ComputeCascadeSplits(0.1f, 500.0f, 7, 0.5f);
    EXPECT_FLOAT_EQ(capped[5], 500.0f);
    EXPECT_LT(capped[4], capped[5]);
    // Lambda 0 is uniform, lambda 1 logarithmic.
    EXPECT_FLOAT_EQ(ComputeCascadeSplits(1.0f, 101.0f, 2, 0.0f)[0], 51.0f);
    EXPECT_NEAR(ComputeCascadeSplits(1.0f, 100.0f, 2, 1.0f)[0], 10.0f, 1e-4f);
}

TEST(CascadeShadowMath, CascadeCountIsClampedToOneThroughFour) {
    EXPECT_EQ(ClampCascadeCount(0), 1u);
    EXPECT_EQ(ClampCascadeCount(1), 1u);
    EXPECT_EQ(ClampCascadeCount(3), 3u);
    EXPECT_EQ(ClampCascadeCount(9), 4u);
}

TEST(CascadeShadowMath, MatrixBoundsTheSliceAndReachesTowardsTheSun) {
    // Camera at the origin looking down +z; overhead sun (|y| > 0.99 switches
    // the up vector to +z). Light view: x -> x - cx, y -> z - cz, z -> distance
    // below the eye. The slice's far corners land on the box edges, and the
    // slice's top (nearest the sun) at 2/3 of the depth range because the box
    // is stretched by twice its depth towards the sun.
    CascadeSetup setup;
    setup.count = 1;
    setup.splits[0] = 10.0f;
    CascadeCamera camera;  // identity view, near 0.1, 60 degrees, aspect 1
    const glm::mat4 m = ComputeCascadeMatrix(setup, glm::vec3(0.0f, 5.0f, 0.0f), 0, camera);
    const float t = std::tan(glm::radians(30.0f));
    const glm::vec3 farTopRight = Project(m, glm::vec3(10.0f * t, 10.0f * t, 10.0f));
    EXPECT_NEAR(farTopRight.x, 1.0f, 1e-4f);
    EXPECT_NEAR(farTopRight.y, 1.0f, 1e-4f);
    EXPECT_NEAR(farTopRight.z, 2.0f / 3.0f, 1e-4f);
    const glm::vec3 farBottomLeft = Project(m, glm::vec3(-10.0f * t, -10.0f * t, 10.0f));
    EXPECT_NEAR(farBottomLeft.x, -1.0f, 1e-4f);
    EXPECT_NEAR(farBottomLeft.y, 1.0f, 1e-4f);
    EXPECT_NEAR(farBottomLeft.z, 1.0f, 1e-4f);
    const glm::vec3 nearCentre = Project(m, glm::vec3(0.0f, 0.0f, 0.1f));
    EXPECT_NEAR(nearCentre.x, 0.0f, 1e-4f);
    EXPECT_NEAR(nearCentre.y, -1.0f, 1e-4f);
    // A caster high above the slice still falls inside the depth range.
    EXPECT_GT(Project(m, glm::vec3(0.0f, 10.0f * t + 5.0f, 5.0f)).z, 0.0f);
}

TEST(CascadeShadowMath, IndexPastTheCountIsIdentityAndZeroSunIsOverhead) {
    CascadeSetup setup;
    setup.count = 2;
    setup.splits = ComputeCascadeSplits(0.1f, 1000.0f, 2, 0.5f);
    CascadeCamera camera;
    EXPECT_EQ(ComputeCascadeMatrix(setup, glm::vec3(0.3f, 1.0f, 0.5f), 2, camera), glm::mat4(1.0f));
    const glm::mat4 zeroSun = ComputeCascadeMatrix(setup, glm::vec3(0.0f), 0, camera);
    EXPECT_EQ(zeroSun, ComputeCascadeMatrix(setup, glm::vec3(0.0f, 1.0f, 0.0f), 0, camera));
    EXPECT_FALSE(std::isnan(zeroSun[0][0]));
}

TEST(CascadeShadowMath, FrameRepeatsTheLastCascadeAndRecoversTheCameraView) {
    const glm::mat4 view = glm::lookAtLH(glm::vec3(0.0f, 3.0f, -6.0f), glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    const glm::mat4 viewProj = AssumedCameraProjection(4.0f / 3.0f) * view;
    const glm::vec3 sun(0.3f, 1.0f, 0.5f);

    const ShadowCascadeFrame two = ComputeShadowCascadeFrame(2, viewProj, 320, 240, sun);
    EXPECT_EQ(two.count, 2u);
    EXPECT_NEAR(two.splits[0], 128.56f, 0.01f);
    EXPECT_FLOAT_EQ(two.splits[1], 500.0f);
    EXPECT_FLOAT_EQ(two.splits[2], 500.0f);
    EXPECT_FLOAT_EQ(two.splits[3], 500.0f);
    EXPECT_EQ(two.matrices[2], two.matrices[1]);
    EXPECT_EQ(two.matrices[3], two.matrices[1]);
    EXPECT_NE(two.matrices[0], two.matrices[1]);

    // Cascade 0 is fitted to the real camera: a point just in front of it,
    // on its axis, lands inside the map.
    CascadeSetup setup;
    setup.count = 2;
    setup.splits = ComputeCascadeSplits(0.1f, 1000.0f, 2, 0.5f);
    CascadeCamera camera;
    camera.view = view;
    camera.aspect = 4.0f / 3.0f;
    const glm::mat4 direct = ComputeCascadeMatrix(setup, sun, 0, camera);
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            EXPECT_NEAR(two.matrices[0][c][r], direct[c][r], 1e-5f);
        }
    }
    const glm::vec3 ahead = Project(two.matrices[0], glm::vec3(0.0f, 2.5f, -5.0f));
    EXPECT_LT(std::abs(ahead.x), 1.0f);
    EXPECT_LT(std::abs(ahead.y), 1.0f);
    EXPECT_TRUE(ahead.z > 0.0f && ahead.z < 1.0f);

    // Zero and nine read as one and four; a zero-sized display does not divide by zero.
    EXPECT_EQ(ComputeShadowCascadeFrame(0, viewProj, 320, 240, sun).count, 1u);
    const ShadowCascadeFrame nine = ComputeShadowCascadeFrame(9, viewProj, 0, 0, sun);
    EXPECT_EQ(nine.count, 4u);
    EXPECT_NEAR(nine.splits[0], 62.96f, 0.01f);
    EXPECT_FALSE(std::isnan(nine.matrices[3][0][0]));
}

TEST(CascadeShadowMath, AssumedProjectionFlipsYAndMapsNearAndFar) {
    const glm::mat4 p = AssumedCameraProjection(2.0f);
    EXPECT_NEAR(p[1][1], -1.0f / std::tan(glm::radians(30.0f)), 1e-5f);
    EXPECT_NEAR(Project(p, glm::vec3(0.0f, 0.0f, 0.1f)).z, 0.0f, 1e-6f);
    EXPECT_NEAR(Project(p, glm::vec3(0.0f, 0.0f, 500.0f)).z, 1.0f, 1e-5f);
    EXPECT_LT(Project(p, glm::vec3(0.0f, 1.0f, 5.0f)).y, 0.0f);  // up is negative clip y
}

// Every depth the shader selects a cascade for lies inside that cascade's
// map, for a high and a low sun: points on the view axis and at the
// frustum's edge.
TEST(CascadeShadowMath, EachCascadeCoversTheDepthsItIsSelectedFor) {
    const glm::vec3 eye(0.0f, 30.0f, 0.0f);
    const glm::vec3 forward = glm::normalize(glm::vec3(0.0f, -0.2f, 1.0f));
    const glm::mat4 view = glm::lookAtLH(eye, eye + forward, glm::vec3(0.0f, 1.0f, 0.0f));
    const glm::mat4 viewProj = AssumedCameraProjection(4.0f / 3.0f) * view;
    const glm::mat4 inverseView = glm::inverse(view);
    for (const glm::vec3 sun : {glm::vec3(0.3f, 1.0f, 0.5f), glm::vec3(1.0f, 0.4f, 0.0f)}) {
        const ShadowCascadeFrame frame = ComputeShadowCascadeFrame(4, viewProj, 320, 240, sun);
        float from = kCascadeNear;
        for (std::uint32_t k = 0; k < 4; ++k) {
            for (const float t : {0.02f, 0.5f, 0.98f}) {
                const float depth = from + (frame.splits[k] - from) * t;
                // On the axis, and towards the right edge of the view.
                for (const float side : {0.0f, 0.9f}) {
                    const float halfWidth = depth * std::tan(glm::radians(30.0f)) * (4.0f / 3.0f);
                    const glm::vec4 world = inverseView * glm::vec4(side * halfWidth, 0.0f, depth, 1.0f);
                    const glm::vec4 clip = frame.matrices[k] * world;
                    const glm::vec3 ndc = glm::vec3(clip) / clip.w;
                    EXPECT_TRUE(std::abs(ndc.x) <= 1.0f && std::abs(ndc.y) <= 1.0f && ndc.z >= 0.0f && ndc.z <= 1.0f)
                        << "cascade " << k << " depth " << depth << " side " << side << " ndc " << ndc.x << " "
                        << ndc.y << " " << ndc.z;
                }
            }
            from = frame.splits[k];
        }
    }
}

}  // namespace
}  // namespace kavo::test
