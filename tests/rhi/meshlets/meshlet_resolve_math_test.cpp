// The resolve shader's pure functions on the device, compiled from the same
// include file as the resolve: the edge-on discard, the clamped barycentrics
// of a pixel centre outside its triangle, the perspective weights, the uv
// rotation, the triplanar and layer weights, the hash colour and the three
// cases where the clouds let all sunlight through.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/rhi/glsl_compiler.h"
#include "engine/rhi/private/vulkan/resources/vulkan_texture.h"
#include "tests/rhi/meshlets/meshlet_hash_colour.h"
#include "tests/rhi/renderer_gpu_fixture.h"
#include "tests/rhi/rhi_test_work.h"

namespace kavo::test {
namespace {

// Each line computes values into out[]; the expected values follow in the test.
constexpr const char* kProbe = R"(#version 460
#extension GL_GOOGLE_include_directive : require
#include "meshlet_resolve_math.glsl"
layout(local_size_x = 1) in;
layout(std430, set = 0, binding = 0) buffer Out { float v[]; } o;
uint n = 0u;
void Put(float x) { o.v[n++] = x; }
void Put3(vec3 x) { Put(x.x); Put(x.y); Put(x.z); }
void main() {
    vec3 b;
    // Edge-on: the three corners on one line.
    Put(ScreenBarycentrics(vec2(0.3, 0.3), vec2(0.0), vec2(0.5, 0.5), vec2(1.0, 1.0), b) ? 1.0 : 0.0);
    // Inside, and a centre just outside the hypotenuse.
    Put(ScreenBarycentrics(vec2(0.25, 0.25), vec2(0.0), vec2(1.0, 0.0), vec2(0.0, 1.0), b) ? 1.0 : 0.0);
    Put3(ClampBarycentrics(b));
    Put(ScreenBarycentrics(vec2(0.6, 0.6), vec2(0.0), vec2(1.0, 0.0), vec2(0.0, 1.0), b) ? 1.0 : 0.0);
    Put3(b);
    Put3(ClampBarycentrics(b));
    // Perspective weights with 1/w of (1, 2, 1).
    Put3(PerspectiveWeights(vec2(0.25, 0.25), vec2(0.0), vec2(1.0, 0.0), vec2(0.0, 1.0), vec3(1.0, 2.0, 1.0)));
    Put3(vec3(RotateUV(vec2(1.0, 0.0), 1.5707964), 0.0));
    Put3(TriplanarWeights(vec3(0.0, -1.0, 0.0), 0.0));
    Put3(TriplanarWeights(vec3(0.6, 0.8, 0.0), 1.0));
    Put3(TriplanarWeights(vec3(0.6, 0.8, 0.0), 2.0));
    Put(LayerWeight(0.0, 1.0));
    Put(LayerWeight(0.125, 1.0));
    Put(LayerWeight(0.5, 0.25));
    Put3(MeshletHashColor(0u));
    Put3(MeshletHashColor(77u));
    // Clouds: no coverage; a sun 0.04 above the horizon; above the layer's top.
    Put(CloudShadow(vec3(3.0, 1.0, 2.0), vec3(0.0, 1.0, 0.0), 0.0));
    Put(CloudShadow(vec3(3.0, 1.0, 2.0), normalize(vec3(1.0, 0.04, 0.0)), 1.0));
    Put(CloudShadow(vec3(3.0, 41.0, 2.0), vec3(0.0, 1.0, 0.0), 1.0));
    // Full coverage under the layer with the sun overhead: shaded.
    Put(CloudShadow(vec3(3.0, 1.0, 2.0), vec3(0.0, 1.0, 0.0), 1.0));
}
)";

std::vector<float> HashColour(std::uint32_t m) {
    const std::array<float, 3> c = MeshletHashColour(m);
    return {c[0], c[1], c[2]};
}

class MeshletResolveMathTest : public RendererGpuTest {
protected:
    // Compiles the probe against the engine's shader folder and runs it once.
    std::vector<float> Run(std::size_t count) {
        return RunComputeProbe(*renderer->device, kProbe,
                               "engine/rhi/private/vulkan/shaders/meshlets/resolve_math_probe.comp", count);
    }
};

TEST_F(MeshletResolveMathTest, EdgeCasesOfTheResolveFunctions) {
    struct Expect {
        const char* what;
        std::vector<float> values;
        float tolerance;
    };
    std::vector<Expect> expected = {
        {"edge-on triangle is refused", {0.0f}, 0.0f},
        {"inside: found", {1.0f}, 0.0f},
        {"inside: clamping changes nothing", {0.5f, 0.25f, 0.25f}, 1e-6f},
        {"outside: found", {1.0f}, 0.0f},
        {"outside: raw barycentrics", {-0.2f, 0.6f, 0.6f}, 1e-6f},
        {"outside: clamped onto the triangle and renormalised", {0.0f, 0.5f, 0.5f}, 1e-6f},
        {"perspective weights", {0.4f, 0.4f, 0.2f}, 1e-6f},
        {"uv rotation by a quarter turn", {0.0f, 1.0f, 0.0f}, 1e-6f},
        {"triplanar weights of a downward normal", {0.0f, 1.0f, 0.0f}, 0.0f},
        {"sharpness 1 leaves the weights", {0.6f / 1.4f, 0.8f / 1.4f, 0.0f}, 1e-6f},
        {"sharpness 2 squares them", {0.36f, 0.64f, 0.0f}, 1e-5f},
        {"layer blend 1 at height 0", {0.5f}, 1e-6f},
        {"layer blend 1 at height 0.125", {1.0f}, 0.0f},
        {"layer blend 0.25 at height 0.5", {0.0f}, 0.0f},
        {"hash colour of meshlet 0", HashColour(0), 1e-6f},
        {"hash colour of meshlet 77", HashColour(77), 1e-6f},
        {"clouds: no coverage", {1.0f}, 0.0f},
        {"clouds: sun below 0.05", {1.0f}, 0.0f},
        {"clouds: above the layer's top", {1.0f}, 0.0f},
    };
    std::size_t count = 1;  // the shaded case, checked apart
    for (const Expect& e : expected) {
        count += e.values.size();
    }
    const std::vector<float> got = Run(count);
    ASSERT_EQ(got.size(), count);
    std::size_t at = 0;
    for (const Expect& e : expected) {
        for (std::size_t i = 0; i < e.values.size(); ++i, ++at) {
            EXPECT_NEAR(got[at], e.values[i], e.tolerance) << e.what << " [" << i << "]";
        }
    }
    // Full coverage with the sun overhead: the layer takes part of the light.
    EXPECT_GT(got[at], 0.0f);
    EXPECT_LT(got[at], 0.99f);
}

}  // namespace
}  // namespace kavo::test
