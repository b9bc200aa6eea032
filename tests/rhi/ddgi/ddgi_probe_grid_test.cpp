// The probe grid's indexing and placement, the octahedral mapping, the
// spherical Fibonacci pattern and the frame's ray rotation, on the CPU.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

#include "engine/rhi/private/ddgi/ddgi_probe_grid.h"
#include "engine/rhi/renderer_settings.h"

namespace kavo::test {
namespace {

using namespace kavo::rhi;

TEST(DDGIProbeGrid, IndexAndPositionFromOriginSpacingAndOffset) {
    const RendererSettings defaults;
    struct Case {
        glm::uvec3 probe;
        std::uint32_t index;
        glm::vec3 offset;
    };
    const Case cases[] = {
        {{0, 0, 0}, 0, {0.0f, 0.0f, 0.0f}},
        {{1, 2, 3}, 113, {0.25f, -0.5f, 0.0f}},
        {{7, 3, 7}, 255, {0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DDGIProbeIndex(c.probe.x, c.probe.y, c.probe.z), c.index);
        EXPECT_EQ(DDGIProbeCoords(c.index), c.probe);
        const glm::vec3 p = DDGIProbePosition(c.probe, defaults.ddgiOrigin, defaults.ddgiSpacing, c.offset);
        EXPECT_EQ(p, defaults.ddgiOrigin + glm::vec3(c.probe) * defaults.ddgiSpacing + c.offset);
    }
    // The default grid spans 18 x 4 x 18 metres from (-9, 0.5, -9).
    const glm::vec3 far = DDGIProbePosition({7, 3, 7}, defaults.ddgiOrigin, defaults.ddgiSpacing, glm::vec3(0.0f));
    EXPECT_NEAR(far.x, 9.0f, 1e-5f);
    EXPECT_NEAR(far.y, 4.5f, 1e-5f);
    EXPECT_NEAR(far.z, 9.0f, 1e-5f);
    EXPECT_EQ(defaults.ddgiSpacing.y, 1.3333333f);
}

TEST(DDGIProbeGrid, OctahedralMappingRoundTrips) {
    // Fixed points: straight up is the centre, straight down a corner (not
    // the centre again), the horizon axes the edge midpoints.
    EXPECT_EQ(DDGIOctEncode({0.0f, 0.0f, 1.0f}), glm::vec2(0.5f, 0.5f));
    EXPECT_EQ(DDGIOctEncode({0.0f, 0.0f, -1.0f}), glm::vec2(1.0f, 1.0f));
    EXPECT_EQ(DDGIOctEncode({1.0f, 0.0f, 0.0f}), glm::vec2(1.0f, 0.5f));
    EXPECT_EQ(DDGIOctEncode({0.0f, -2.0f, 0.0f}), glm::vec2(0.5f, 0.0f));
    std::vector<glm::vec3> directions = {{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}, {0, 0, 1}, {1, 1, -1}, {-1, 0, -1},
                                         {0, 1, -1}, {0.3f, -0.2f, -0.9f}};
    for (std::uint32_t i = 0; i < 500; ++i) {
        directions.push_back(DDGISphericalFibonacci(i, 500));
    }
    for (const glm::vec3& d : directions) {
        const glm::vec2 uv = DDGIOctEncode(d);
        EXPECT_GE(uv.x, 0.0f);
        EXPECT_LE(uv.x, 1.0f);
        EXPECT_GE(uv.y, 0.0f);
        EXPECT_LE(uv.y, 1.0f);
        const glm::vec3 back = DDGIOctDecode(uv);
        EXPECT_LT(glm::length(back - glm::normalize(d)), 1e-5f) << d.x << " " << d.y << " " << d.z;
    }
    // An atlas texel centre decodes to a direction that encodes back to it.
    for (float y = 0.5f; y < 8.0f; y += 1.0f) {
        for (float x = 0.5f; x < 8.0f; x += 1.0f) {
            const glm::vec2 uv(x / 8.0f, y / 8.0f);
            EXPECT_LT(glm::length(DDGIOctEncode(DDGIOctDecode(uv)) - uv), 1e-5f);
        }
    }
}

TEST(DDGIProbeGrid, ProbeUVPlacesTheTileByColumnXPlus8YAndRowZ) {
    // Probe (1, 2, 3): tile column 17, row 3; straight up is the interior's centre.
    EXPECT_EQ(DDGIProbeUV({1, 2, 3}, {0, 0, 1}, 8.0f, 10.0f, {320.0f, 80.0f}),
              glm::vec2(175.0f / 320.0f, 35.0f / 80.0f));
    EXPECT_EQ(DDGIProbeUV({7, 3, 7}, {0, 0, -1}, 16.0f, 18.0f, {576.0f, 144.0f}),
              glm::vec2(575.0f / 576.0f, 143.0f / 144.0f));
}

TEST(DDGIProbeGrid, SphericalFibonacciTable) {
    struct Row {
        std::uint32_t i;
        glm::vec3 direction;
    };
    const float s0 = std::sqrt(1.0f - 0.984375f * 0.984375f);
    const float phi1 = 6.28318530718f * 0.618034f;
    const float c1 = 1.0f - 3.0f / 64.0f;
    const float s1 = std::sqrt(1.0f - c1 * c1);
    const Row rows[] = {
        {0, {s0, 0.0f, 0.984375f}},
        {1, {std::cos(phi1) * s1, std::sin(phi1) * s1, c1}},
        {63, {0.0f, 0.0f, -0.984375f}},  // x and y checked by length below
    };
    for (const Row& row : rows) {
        const glm::vec3 d = DDGISphericalFibonacci(row.i, 64);
        EXPECT_NEAR(d.z, row.direction.z, 1e-6f) << row.i;
        if (row.i != 63) {
            EXPECT_NEAR(d.x, row.direction.x, 1e-5f) << row.i;
            EXPECT_NEAR(d.y, row.direction.y, 1e-5f) << row.i;
        }
    }
    glm::vec3 sum(0.0f);
    for (std::uint32_t i = 0; i < 64; ++i) {
        const glm::vec3 d = DDGISphericalFibonacci(i, 64);
        EXPECT_NEAR(glm::length(d), 1.0f, 1e-5f);
        sum += d;
    }
    // Evenly spread: the directions nearly cancel.
    EXPECT_LT(glm::length(sum) / 64.0f, 0.05f);
}

TEST(DDGIProbeGrid, RayRotationFromThreeLowbias32Hashes) {
    EXPECT_EQ(DDGILowbias32(0u), 0u);
    EXPECT_EQ(DDGILowbias32(1u), 1753845952u);
    EXPECT_EQ(DDGILowbias32(3u), 1408362973u);
    // Frame 0: no turn about X (h(0) = 0), then h(1) about Y, h(2) about Z.
    const glm::mat4 r0 = DDGIRayRotation(0);
    EXPECT_NEAR(r0[0][0] * r0[0][0] + r0[0][1] * r0[0][1] + r0[0][2] * r0[0][2], 1.0f, 1e-6f);
    // With no turn about X, R = Ry(b) Rz(c): its z column is (sin b, 0, cos b).
    const double b = 1753845952.0 / 4294967296.0 * 6.283185307179586;
    EXPECT_NEAR(r0[2][0], static_cast<float>(std::sin(b)), 1e-5f);
    EXPECT_NEAR(r0[2][1], 0.0f, 1e-6f);
    EXPECT_NEAR(r0[2][2], static_cast<float>(std::cos(b)), 1e-5f);
    for (std::uint32_t frame : {0u, 1u, 77u}) {
        const glm::mat3 r(DDGIRayRotation(frame));
        const glm::mat3 identity = glm::transpose(r) * r;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                EXPECT_NEAR(identity[i][j], i == j ? 1.0f : 0.0f, 1e-5f);
            }
        }
        EXPECT_NEAR(glm::determinant(r), 1.0f, 1e-5f);
    }
    EXPECT_NE(DDGIRayRotation(1), DDGIRayRotation(2));
}

}  // namespace
}  // namespace kavo::test
