// The capture's projection and face views against the cube sampler's own
// face selection: a direction must land, through face f's view and the
// projection, at the (s, t) where sampling the cube reads it.

#include <gtest/gtest.h>

#include <cmath>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "engine/rhi/private/probes/probe_capture_views.h"

namespace kavo::test {
namespace {

using namespace kavo::rhi;

// Cube-map face selection and (s, t) in 0..1 as the Vulkan sampler does it
// (major axis; sc, tc per face).
struct CubeTexel {
    std::uint32_t face;
    float s;
    float t;
};

CubeTexel SampleFace(const glm::vec3& d) {
    const glm::vec3 a = glm::abs(d);
    float sc = 0.0f;
    float tc = 0.0f;
    float ma = 0.0f;
    std::uint32_t face = 0;
    if (a.x >= a.y && a.x >= a.z) {
        face = d.x > 0.0f ? 0 : 1;
        sc = d.x > 0.0f ? -d.z : d.z;
        tc = -d.y;
        ma = a.x;
    } else if (a.y >= a.z) {
        face = d.y > 0.0f ? 2 : 3;
        sc = d.x;
        tc = d.y > 0.0f ? d.z : -d.z;
        ma = a.y;
    } else {
        face = d.z > 0.0f ? 4 : 5;
        sc = d.z > 0.0f ? d.x : -d.x;
        tc = -d.y;
        ma = a.z;
    }
    return {face, 0.5f * (sc / ma + 1.0f), 0.5f * (tc / ma + 1.0f)};
}

TEST(ProbeCaptureViewsTest, ProjectionHasTheExactEntries) {
    const glm::mat4 p = MakeProbeCaptureProjection();
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            float expected = 0.0f;
            if (c == 0 && r == 0) expected = 1.0f;
            if (c == 1 && r == 1) expected = -1.0f;
            if (c == 2 && r == 2) expected = 500.0f / 499.9f;
            if (c == 2 && r == 3) expected = 1.0f;
            if (c == 3 && r == 2) expected = -50.0f / 499.9f;
            EXPECT_EQ(p[c][r], expected) << c << "," << r;
        }
    }
    // Near 0.1 maps to depth 0, far 500 to depth 1.
    const glm::vec4 nearPoint = p * glm::vec4(0.0f, 0.0f, 0.1f, 1.0f);
    const glm::vec4 farPoint = p * glm::vec4(0.0f, 0.0f, 500.0f, 1.0f);
    EXPECT_NEAR(nearPoint.z / nearPoint.w, 0.0f, 1e-5f);
    EXPECT_NEAR(farPoint.z / farPoint.w, 1.0f, 1e-5f);
}

TEST(ProbeCaptureViewsTest, EveryFaceRendersWhereTheCubeSamplerReads) {
    const glm::vec3 eye(3.0f, -2.0f, 7.5f);
    const glm::mat4 projection = MakeProbeCaptureProjection();
    // Directions near each face's centre and towards its corners and edges.
    const float offsets[] = {-0.9f, -0.4f, 0.0f, 0.3f, 0.85f};
    for (std::uint32_t face = 0; face < 6; ++face) {
        const ProbeFaceAxes axes = GetProbeFaceAxes(face);
        const glm::vec3 side = glm::cross(axes.up, axes.direction);
        for (float a : offsets) {
            for (float b : offsets) {
                const glm::vec3 d = glm::normalize(axes.direction + a * side + b * axes.up);
                const CubeTexel expected = SampleFace(d);
                ASSERT_EQ(expected.face, face);
                const glm::vec4 clip = projection * MakeProbeFaceView(face, eye) * glm::vec4(eye + 10.0f * d, 1.0f);
                ASSERT_GT(clip.w, 0.0f);
                // Framebuffer coordinates: x right, y down, 0..1 over the face.
                const float s = 0.5f * (clip.x / clip.w + 1.0f);
                const float t = 0.5f * (clip.y / clip.w + 1.0f);
                EXPECT_NEAR(s, expected.s, 1e-5f) << "face " << face << " a " << a << " b " << b;
                EXPECT_NEAR(t, expected.t, 1e-5f) << "face " << face << " a " << a << " b " << b;
                EXPECT_NEAR(clip.w, 10.0f * glm::dot(d, axes.direction), 1e-4f);
            }
        }
    }
}

TEST(ProbeCaptureViewsTest, TheViewIsALeftHandedLookAtFromTheEye) {
    const glm::vec3 eye(1.0f, 2.0f, 3.0f);
    for (std::uint32_t face = 0; face < 6; ++face) {
        const glm::mat4 view = MakeProbeFaceView(face, eye);
        const glm::vec4 origin = view * glm::vec4(eye, 1.0f);
        EXPECT_NEAR(glm::length(glm::vec3(origin)), 0.0f, 1e-6f);
        const glm::vec4 ahead = view * glm::vec4(eye + GetProbeFaceAxes(face).direction, 1.0f);
        EXPECT_NEAR(ahead.z, 1.0f, 1e-6f);
        EXPECT_NEAR(ahead.x, 0.0f, 1e-6f);
        EXPECT_NEAR(ahead.y, 0.0f, 1e-6f);
    }
}

}  // namespace
}  // namespace kavo::test
