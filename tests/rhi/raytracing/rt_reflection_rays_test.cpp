// How reflection rays are built around a GGX half vector, on the CPU as a
// table and on the device from the shaders' own include file; and the push
// block the reflection shaders read.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <glm/geometric.hpp>

#include "engine/rhi/glsl_compiler.h"
#include "engine/rhi/private/raytracing/rt_reflection_effect.h"
#include "engine/rhi/private/vulkan/resources/vulkan_texture.h"
#include "tests/rhi/renderer_gpu_fixture.h"
#include "tests/rhi/rhi_test_work.h"

namespace kavo::test {
namespace {

// Checks the direction of reflection rays and the push block that carries their settings. One
// table of inputs with expected half vectors and rays drives the C++ functions, and two of its
// rows are run again by a small compute shader through the GLSL include, so that both
// implementations are held to the same numbers. A ray is made in two steps: a half vector is
// sampled around the normal, then the view vector is reflected about it, with the mirror direction
// as the fallback.
struct RayCase {
    const char* what;
    float u1, u2, roughness;
    glm::vec3 V, N;
    glm::vec3 H;  // expected half vector
    glm::vec3 R;  // expected ray
};

// With N = +z the frame is T = +x, B = +y; with N = +y it is T = +x, B = -z.
// roughness 1 and u2 = 0.75 put H at cos theta = 0.5.
const std::vector<RayCase>& Cases() {
    // V points away from the surface, so the mirror ray is 2(V.N)N - V. In the third row V.H is
    // 0.9196, and 2 * 0.9196 * H - V gives (0.9928, 0, 0.1196). Head-on, V.H is 0.5 and the same
    // formula gives z = -0.5, below the surface, so R is the mirror direction while H stays the
    // tilted sample. The shader test picks rows by index, so new ones belong at the end.
    static const std::vector<RayCase> cases = {
        {"u2 = 0 samples the normal", 0.3f, 0.0f, 0.8f, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}},
        {"roughness 0 is a mirror", 0.7f, 0.9f, 0.0f, {0.6f, 0, 0.8f}, {0, 0, 1}, {0, 0, 1}, {-0.6f, 0, 0.8f}},
        {"a tilted half vector reflects above", 0.0f, 0.75f, 1.0f, {0.6f, 0, 0.8f}, {0, 0, 1},
         {0.8660254f, 0, 0.5f}, {0.9928203f, 0, 0.1196152f}},
        {"phi a quarter turn tilts towards B", 0.25f, 0.75f, 1.0f, {0, 0.6f, 0.8f}, {0, 0, 1},
         {0, 0.8660254f, 0.5f}, {0, 0.9928203f, 0.1196152f}},
        {"head-on: the sample would go below, the mirror stands in", 0.0f, 0.75f, 1.0f, {0, 0, 1}, {0, 0, 1},
         {0.8660254f, 0, 0.5f}, {0, 0, 1}},
        {"grazing from the other side also falls back", 0.0f, 0.75f, 1.0f, {-0.6f, 0, 0.8f}, {0, 0, 1},
         {0.8660254f, 0, 0.5f}, {0.6f, 0, 0.8f}},
        {"a floor normal", 0.0f, 0.75f, 1.0f, {0.6f, 0.8f, 0}, {0, 1, 0}, {0.8660254f, 0.5f, 0},
         {0.9928203f, 0.1196152f, 0}},
    };
    return cases;
}

void ExpectNear(const glm::vec3& got, const glm::vec3& expected, const std::string& what) {
    EXPECT_NEAR(got.x, expected.x, 1e-4f) << what;
    EXPECT_NEAR(got.y, expected.y, 1e-4f) << what;
    EXPECT_NEAR(got.z, expected.z, 1e-4f) << what;
}

TEST(RTReflectionRays, GGXHalfVectorAndMirrorFallback) {
    for (const RayCase& c : Cases()) {
        glm::vec3 T;
        glm::vec3 B;
        // T and B are outputs. The sample's azimuth runs from T towards B, so the quarter-turn row
        // would catch a flipped B.
        rhi::RTOrthoBasis(c.N, T, B);
        const glm::vec3 H = rhi::SampleGGXHalfVector(c.u1, c.u2, c.roughness, T, B, c.N);
        ExpectNear(H, c.H, std::string(c.what) + ": H");
        ExpectNear(rhi::RTReflectionDirection(c.V, c.N, H), c.R, std::string(c.what) + ": R");
    }
}

// The block the shaders read: sizes and offsets as the shaders declare them,
// and what a zero sun direction or an out-of-range probe count become.
TEST(RTReflectionRays, PushBlock) {
    EXPECT_EQ(offsetof(rhi::RTReflectionPush, cameraPos), 64u);
    EXPECT_EQ(offsetof(rhi::RTReflectionPush, params), 80u);
    EXPECT_EQ(offsetof(rhi::RTReflectionPush, sunDirection), 96u);
    EXPECT_EQ(offsetof(rhi::RTReflectionPush, sunColor), 112u);
    EXPECT_EQ(offsetof(rhi::RTReflectionPush, ambientColor), 128u);
    EXPECT_EQ(offsetof(rhi::RTReflectionPush, reflectionProbeMode), 144u);
    EXPECT_EQ(offsetof(rhi::RTReflectionPush, reflectionProbePositions), 160u);

    rhi::RTReflectionPushInputs in;
    in.cameraPosition = {1, 2, 3};
    in.frameCounter = 7;
    in.maxDistance = 25.0f;
    in.refractionIor = 1.33f;
    in.sunDirection = {0, 0, 0};
    in.sunColor = {1.0f, 0.95f, 0.85f};
    in.sunIntensity = 3.0f;
    in.ambient = {0.4f, 0.45f, 0.6f, 0.15f};
    in.probesOn = true;
    in.probeCount = 9;
    in.probePositions[2] = {4, 5, 6};
    in.probeRadii[2] = 12.0f;
    const rhi::RTReflectionPush push = rhi::MakeRTReflectionPush(in);
    // The w components carry scalars: the frame counter 7 here, the sun intensity and the probe
    // radius further down.
    EXPECT_EQ(push.cameraPos, glm::vec4(1, 2, 3, 7));
    EXPECT_EQ(push.params, glm::vec4(25.0f, 0.125f, 1.33f, 0.0f));
    // A zero vector cannot be normalized, so straight up takes its place.
    EXPECT_EQ(push.sunDirection, glm::vec4(0, 1, 0, 0));
    EXPECT_EQ(push.sunColor, glm::vec4(1.0f, 0.95f, 0.85f, 3.0f));
    EXPECT_EQ(push.ambientColor, in.ambient);
    // Nine probes are limited to 4, and the count of 0 further down is raised to 1 even with
    // probes off.
    EXPECT_EQ(push.reflectionProbeMode, glm::vec4(1, 6, 4, 0));
    EXPECT_EQ(push.reflectionProbePositions[2], glm::vec4(4, 5, 6, 12));

    // The length is 5, so normalizing gives (0, 0.6, 0.8).
    in.sunDirection = {0, 3, 4};
    in.probesOn = false;
    in.probeCount = 0;
    const rhi::RTReflectionPush other = rhi::MakeRTReflectionPush(in);
    EXPECT_EQ(other.sunDirection, glm::vec4(0, 0.6f, 0.8f, 0));
    EXPECT_EQ(other.reflectionProbeMode, glm::vec4(0, 6, 1, 0));
}

// Two of the table's cases through the shaders' include file on the device.
constexpr const char* kProbe = R"(#version 460
#extension GL_GOOGLE_include_directive : require
#include "rt_ggx_ray.glsl"
layout(local_size_x = 1) in;
layout(std430, set = 0, binding = 0) buffer Out { float v[]; } o;
uint n = 0u;
void Put3(vec3 x) { o.v[n++] = x.x; o.v[n++] = x.y; o.v[n++] = x.z; }
void Case(float u1, float u2, float r, vec3 V, vec3 N, vec3 T, vec3 B) {
    vec3 H = SampleGGXHalfVector(u1, u2, r, T, B, N);
    Put3(H);
    Put3(ReflectAboveSurface(V, N, H));
}
void main() {
    Case(0.0, 0.75, 1.0, vec3(0.6, 0.0, 0.8), vec3(0, 0, 1), vec3(1, 0, 0), vec3(0, 1, 0));
    Case(0.0, 0.75, 1.0, vec3(0.0, 0.0, 1.0), vec3(0, 0, 1), vec3(1, 0, 0), vec3(0, 1, 0));
}
)";

class RTReflectionRayShaderTest : public RendererGpuTest {
protected:
    std::vector<float> Run(std::size_t count) {
        return RunComputeProbe(*renderer->device, kProbe,
                               "engine/rhi/private/vulkan/shaders/raytracing/ggx_ray_probe.comp", count);
    }
};

// The shader is given T and B directly, so this covers the sampling and the reflection but not the
// building of the basis. Row 2 reflects above the surface and row 4 takes the mirror fallback,
// which exercises both outcomes.
TEST_F(RTReflectionRayShaderTest, ShaderAgreesWithTheTable) {
    // Two cases with two vectors of three floats each make 12; the size check stops the test
    // before the indexing below could run past the end.
    const std::vector<float> v = Run(12);
    ASSERT_EQ(v.size(), 12u);
    const RayCase& above = Cases()[2];
    const RayCase& fallback = Cases()[4];
    ExpectNear({v[0], v[1], v[2]}, above.H, "shader H, reflecting above");
    ExpectNear({v[3], v[4], v[5]}, above.R, "shader R, reflecting above");
    ExpectNear({v[6], v[7], v[8]}, fallback.H, "shader H, falling back");
    ExpectNear({v[9], v[10], v[11]}, fallback.R, "shader R, falling back");
}

}  // namespace
}  // namespace kavo::test
