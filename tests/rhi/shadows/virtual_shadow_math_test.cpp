// The virtual shadow map's light frame and level matrices: the up-vector
// switch, the texel snapping of each level, and where points land in clip
// space and depth.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include <glm/geometric.hpp>
#include <glm/vec4.hpp>

#include "engine/rhi/private/shadows/virtual_shadow_math.h"

namespace kavo::test {
namespace {

constexpr std::array<float, 4> kExtents{25.0f, 50.0f, 100.0f, 200.0f};

glm::vec3 Clip(const glm::mat4& m, const glm::vec3& p) {
    const glm::vec4 c = m * glm::vec4(p, 1.0f);
    return glm::vec3(c) / c.w;
}

TEST(VSMLightBasis, SwitchesTheUpVectorPastPointNine) {
    struct Case {
        glm::vec3 sun;
        glm::vec3 up;
    };
    // |d.y| of (0.3, 1, 0.1) is 0.953: past 0.9 (the cascades would keep
    // (0, 1, 0) until 0.99).
    for (const Case& c : {Case{{0.3f, 1.0f, 0.1f}, {0, 0, 1}}, Case{{1.0f, 1.0f, 0.0f}, {0, 1, 0}},
                          Case{{0.0f, -5.0f, 0.1f}, {0, 0, 1}}, Case{{0.0f, 0.0f, 0.0f}, {0, 0, 1}}}) {
        const rhi::VSMLightBasis b = rhi::ComputeVSMLightBasis(c.sun);
        EXPECT_EQ(b.up, c.up) << c.sun.x << "," << c.sun.y << "," << c.sun.z;
        EXPECT_NEAR(glm::length(b.direction), 1.0f, 1e-6f);
        EXPECT_NEAR(glm::dot(b.right, b.direction), 0.0f, 1e-6f);
        EXPECT_NEAR(glm::dot(b.up2, b.direction), 0.0f, 1e-6f);
        EXPECT_NEAR(glm::dot(b.up2, b.right), 0.0f, 1e-6f);
        EXPECT_NEAR(glm::length(b.right), 1.0f, 1e-6f);
    }
}

// Each level maps its snapped centre to the middle of its square, the
// points F metres along right and up2 to its edges (the look-at's x axis is
// -right, up2 goes to the top with clip y flipped), and light-view depth
// -400..400 around the eye to 0..1.
TEST(VSMLevelMatrix, CoversPlusMinusFWithDepthOverEightHundredMetres) {
    const glm::vec3 sun(0.4f, 0.8f, -0.3f);
    const glm::vec3 camera(12.3f, 4.5f, -7.8f);
    const rhi::VSMLightBasis b = rhi::ComputeVSMLightBasis(sun);
    for (std::uint32_t level = 0; level < 4; ++level) {
        const float f = kExtents[level];
        const glm::mat4 m = rhi::ComputeVSMLevelMatrix(b, camera, f);
        const glm::vec3 centre = rhi::SnapVSMLevelCentre(b, camera, f);
        const float texel = 2.0f * f / 2048.0f;
        EXPECT_LE(glm::length(centre - camera), std::sqrt(2.0f) * texel + 1e-4f);
        EXPECT_NEAR(glm::dot(centre - camera, b.direction), 0.0f, 1e-4f);

        const float tol = 1e-4f;
        const glm::vec3 mid = Clip(m, centre);
        EXPECT_NEAR(mid.x, 0.0f, tol);
        EXPECT_NEAR(mid.y, 0.0f, tol);
        EXPECT_NEAR(mid.z, 200.0f / 800.0f + 0.5f, tol);  // 200 m from the eye, away from the sun
        const glm::vec3 side = Clip(m, centre + b.right * f);
        EXPECT_NEAR(side.x, -1.0f, tol);
        EXPECT_NEAR(side.y, 0.0f, tol);
        const glm::vec3 top = Clip(m, centre + b.up2 * f);
        EXPECT_NEAR(top.x, 0.0f, tol);
        EXPECT_NEAR(top.y, -1.0f, tol);
        EXPECT_NEAR(Clip(m, centre + b.direction * 200.0f).z, 0.5f, tol);   // the eye
        EXPECT_NEAR(Clip(m, centre + b.direction * 600.0f).z, 0.0f, tol);   // 400 m toward the sun
        EXPECT_NEAR(Clip(m, centre - b.direction * 200.0f).z, 1.0f, tol);   // 400 m beyond it
    }
}

// A sideways move in the light's plane that stays inside a texel cell
// leaves a level's matrix where it was; crossing one cell edge moves what
// the level shows by exactly one texel.
TEST(VSMLevelMatrix, SnapsToWholeTexels) {
    const glm::vec3 sun(0.5f, 0.7f, 0.2f);
    const rhi::VSMLightBasis b = rhi::ComputeVSMLightBasis(sun);
    const glm::vec3 probe(3.0f, 0.0f, -2.0f);  // a fixed world point
    for (std::uint32_t level = 0; level < 4; ++level) {
        SCOPED_TRACE(level);
        const float f = kExtents[level];
        const float texel = 2.0f * f / 2048.0f;
        // A camera a quarter of a texel past a cell corner on both axes.
        const glm::vec3 base = b.up2 * (37.25f * texel) + b.right * (-11.75f * texel) + b.direction * 3.0f;
        const glm::mat4 before = rhi::ComputeVSMLevelMatrix(b, base, f);
        const glm::vec3 p0 = Clip(before, probe);
        // Clip units per texel: 2 / 2048.
        const float clipTexel = 2.0f / 2048.0f;
        const float tol = clipTexel / 8.0f;  // well under a texel
        for (const glm::vec3& move : {b.right * (0.5f * texel), b.up2 * (0.6f * texel),
                                      b.right * (-0.2f * texel) + b.up2 * (0.7f * texel)}) {
            const glm::vec3 p = Clip(rhi::ComputeVSMLevelMatrix(b, base + move, f), probe);
            EXPECT_NEAR(p.x, p0.x, tol);
            EXPECT_NEAR(p.y, p0.y, tol);
            EXPECT_NEAR(p.z, p0.z, 1e-6f);
        }
        // Across the edge along right: the level moves one texel that way, so
        // the fixed point moves one texel against it (+x, since clip x runs
        // along -right).
        const glm::vec3 crossedRight = Clip(rhi::ComputeVSMLevelMatrix(b, base + b.right * (0.8f * texel), f), probe);
        EXPECT_NEAR(crossedRight.x - p0.x, clipTexel, tol);
        EXPECT_NEAR(crossedRight.y - p0.y, 0.0f, tol);
        // Across the upper edge: clip y is flipped, so the point moves down in
        // the level, one texel of +y.
        const glm::vec3 crossedUp = Clip(rhi::ComputeVSMLevelMatrix(b, base + b.up2 * (0.9f * texel), f), probe);
        EXPECT_NEAR(crossedUp.y - p0.y, clipTexel, tol);
        EXPECT_NEAR(crossedUp.x - p0.x, 0.0f, tol);
        // Moving along the sun's direction does not shift the level sideways.
        const glm::vec3 along = Clip(rhi::ComputeVSMLevelMatrix(b, base + b.direction * 5.0f, f), probe);
        EXPECT_NEAR(along.x, p0.x, tol);
        EXPECT_NEAR(along.y, p0.y, tol);
    }
}

TEST(VSMLevelMatrix, LevelsOccupyTheAtlasQuarters) {
    for (std::uint32_t level = 0; level < 4; ++level) {
        const rhi::VSMRect r = rhi::VSMLevelRect(level);
        EXPECT_EQ(r.x, (level % 2) * 2048u);
        EXPECT_EQ(r.y, (level / 2) * 2048u);
        EXPECT_EQ(r.width, 2048u);
        EXPECT_EQ(r.height, 2048u);
    }
    const auto all = rhi::ComputeVSMLevelMatrices({0.2f, 1.0f, 0.3f}, {1.0f, 2.0f, 3.0f}, kExtents);
    const rhi::VSMLightBasis b = rhi::ComputeVSMLightBasis({0.2f, 1.0f, 0.3f});
    for (std::uint32_t level = 0; level < 4; ++level) {
        EXPECT_EQ(all[level], rhi::ComputeVSMLevelMatrix(b, {1.0f, 2.0f, 3.0f}, kExtents[level]));
    }
}

}  // namespace
}  // namespace kavo::test
