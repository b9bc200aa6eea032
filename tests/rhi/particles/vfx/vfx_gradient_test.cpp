/*
 * Checks EvaluateGradient, which turns keys, values and t into a colour, against exact results.
 * One test walks a table with a call per row, from missing input through clamping at both ends to
 * unsorted and NaN keys; the other sweeps the plain two-key blend. Equality is exact, so the
 * expected expressions keep the form start + (end - start) * fraction.
 */
#include "engine/rhi/particles/vfx/vfx_gradient.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace kavo::rhi {
namespace {

const glm::vec4 A(0.0f, 1.0f, 0.5f, 1.0f);
const glm::vec4 B(1.0f, 0.0f, 0.5f, 0.0f);
const glm::vec4 C(0.25f, 0.25f, 0.25f, 0.25f);
const glm::vec4 kWhite(1.0f);
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// With keys 0, 0.5 and 1, t = 0.75 lies half way through the second span, hence B + (C - B) * 0.5.
// NaN fails every ordered comparison, so a NaN t or key matches no pair.
TEST(VFXGradientTest, EvaluatesEveryRule) {
    const struct {
        const char* name;
        std::vector<float> keys;
        std::vector<glm::vec4> values;
        float t;
        glm::vec4 expected;
    } cases[] = {
        {"no keys", {}, {A}, 0.5f, kWhite},
        {"no values", {0.0f}, {}, 0.5f, kWhite},
        {"one key, before", {0.5f}, {A}, -3.0f, A},
        {"one key, after", {0.5f}, {A}, 3.0f, A},
        {"one key and surplus values", {0.5f}, {A, B}, 0.9f, A},
        {"two keys, below", {0.0f, 1.0f}, {A, B}, -0.5f, A},
        {"two keys, start", {0.0f, 1.0f}, {A, B}, 0.0f, A},
        {"two keys, quarter", {0.0f, 1.0f}, {A, B}, 0.25f, A + (B - A) * 0.25f},
        {"two keys, end", {0.0f, 1.0f}, {A, B}, 1.0f, B},
        {"two keys, above", {0.0f, 1.0f}, {A, B}, 1.5f, B},
        {"surplus keys count as many as the values", {0.0f, 0.5f, 1.0f}, {A, B}, 0.75f, B},
        {"three keys, second span", {0.0f, 0.5f, 1.0f}, {A, B, C}, 0.75f, B + (C - B) * 0.5f},
        // Out of order: the first pair that holds t, else the last value.
        {"out of order, a later pair holds t", {0.5f, 0.25f, 1.0f}, {A, B, C}, 0.75f, B + (C - B) * (0.5f / 0.75f)},
        {"no pair holds t", {0.0f, kNaN, 1.0f}, {A, B, C}, 0.5f, C},
        {"t is NaN", {0.0f, 1.0f}, {A, B}, kNaN, B},
        {"a span of zero blends nothing", {0.0f, kNaN, 0.5f, 0.5f, 1.0f}, {A, B, C, A, B}, 0.5f, C},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EvaluateGradient(c.keys, c.values, c.t), c.expected) << c.name;
    }
}

TEST(VFXGradientTest, TwoKeysBlendLinearlyAcrossTheUnitRange) {
    // Sixty-fourths are exact in binary floats, so t carries no rounding of its own.
    for (int i = 0; i <= 64; ++i) {
        const float t = static_cast<float>(i) / 64.0f;
        EXPECT_EQ(EvaluateGradient({0.0f, 1.0f}, {A, B}, t), A + (B - A) * t) << t;
    }
}

}  // namespace
}  // namespace kavo::rhi
