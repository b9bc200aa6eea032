#include "engine/rhi/particles/vfx/vfx_curl_noise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace kavo::rhi {
namespace {

glm::vec3 Bits(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return {std::bit_cast<float>(x), std::bit_cast<float>(y), std::bit_cast<float>(z)};
}

// Values worked out by hand from the hash of the scaled coordinates' bit
// patterns; any smooth noise, other keys or other differences miss them.
TEST(VFXCurlNoiseTest, MatchesTheHashedFieldExactly) {
    const struct {
        glm::vec3 p;
        float scale;
        glm::vec3 expected;
    } cases[] = {
        {{1.5f, -2.25f, 3.0f}, 0.5f, Bits(0xbf800000u, 0xbf61e5bau, 0xbf38281bu)},
        {{10.0f, 0.125f, -7.5f}, 2.0f, Bits(0xbf800000u, 0xbe781d64u, 0xbf466883u)},
        // At 0 on every axis the neighbours' patterns differ only in the sign
        // bit, which the hash's low 24 bits never see.
        {{0.0f, 0.0f, 0.0f}, 1.0f, glm::vec3(0.0f)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CurlNoise(c.p, c.scale), c.expected) << c.p.x << " " << c.p.y << " " << c.p.z;
    }
}

TEST(VFXCurlNoiseTest, ScaleOfZeroOrBelowCountsAsOne) {
    const glm::vec3 p(1.5f, -2.25f, 3.0f);
    EXPECT_EQ(CurlNoise(p, 0.0f), CurlNoise(p, 1.0f));
    EXPECT_EQ(CurlNoise(p, -4.0f), CurlNoise(p, 1.0f));
    EXPECT_NE(CurlNoise(p, 0.5f), CurlNoise(p, 1.0f));
}

TEST(VFXCurlNoiseTest, NoComponentEverExceedsOne) {
    std::mt19937 generator(7);
    std::uniform_real_distribution<float> coordinate(-1000.0f, 1000.0f);
    std::uniform_real_distribution<float> scale(-2.0f, 50.0f);
    for (int i = 0; i < 20000; ++i) {
        const glm::vec3 p(coordinate(generator), coordinate(generator), coordinate(generator));
        const glm::vec3 c = CurlNoise(p, scale(generator));
        const float largest = std::max({std::fabs(c.x), std::fabs(c.y), std::fabs(c.z)});
        ASSERT_LE(largest, 1.0f) << p.x << " " << p.y << " " << p.z;
    }
    // Extreme and non-finite inputs stay bounded too.
    const float big = std::numeric_limits<float>::max();
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const glm::vec3 p : {glm::vec3(big, -big, big), glm::vec3(inf, 0.5f, -inf), glm::vec3(nan, 1.0f, 2.0f)}) {
        for (const float s : {1.0f, big, inf, nan}) {
            const glm::vec3 c = CurlNoise(p, s);
            for (int axis = 0; axis < 3; ++axis) {
                EXPECT_TRUE(std::isfinite(c[axis]));
                EXPECT_LE(std::fabs(c[axis]), 1.0f);
            }
        }
    }
}

}  // namespace
}  // namespace kavo::rhi
