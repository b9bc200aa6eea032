// The face dump's half-float widening and its byte mapping.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/rhi/private/probes/half_to_float.h"
#include "engine/rhi/private/probes/probe_face_pixels.h"

namespace kavo::test {
namespace {

using rhi::HalfToFloat;
using rhi::ProbeChannelToByte;

constexpr float kMax = std::numeric_limits<float>::max();

struct HalfCase {
    std::uint16_t half;
    float value;      // exact widened value
    std::uint8_t byte;  // dump byte of that channel
};

TEST(ProbeFacePixelsTest, HalvesWidenAndMapToDumpBytes) {
    const HalfCase cases[] = {
        {0x3C00, 1.0f, 127},          // 1 / 2 x 255 = 127.5, truncated
        {0x7BFF, 65504.0f, 254},      // largest finite half
        {0x7C00, kMax, 255},          // +infinity becomes the largest float
        {0xFC00, -kMax, 255},         // -infinity: (-max) / (-max + 1) = 1
        {0x7E00, kMax, 255},          // NaN
        {0xFE00, -kMax, 255},         // negative NaN
        {0x0001, 0.0f, 0},            // smallest subnormal: flushed
        {0x03FF, 0.0f, 0},            // largest subnormal: flushed
        {0x0000, 0.0f, 0},
        {0x3800, 0.5f, 85},           // 1/3 x 255 = 85
        {0x4000, 2.0f, 170},          // 2/3 x 255 = 170
        {0x0400, 6.103515625e-05f, 0},  // smallest normal
        {0xBC00, -1.0f, 0},           // -1 / 0 = -inf, clamped to 0
        {0xB800, -0.5f, 0},           // -1, clamped
        {0xC000, -2.0f, 255},         // -2 / -1 = 2, clamped to 1
    };
    for (const HalfCase& c : cases) {
        EXPECT_EQ(HalfToFloat(c.half), c.value) << std::hex << c.half;
        EXPECT_EQ(ProbeChannelToByte(c.half), c.byte) << std::hex << c.half;
    }
    // A zero exponent keeps the sign.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(HalfToFloat(0x8000)), 0x80000000u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(HalfToFloat(0x8001)), 0x80000000u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(HalfToFloat(0x0000)), 0x00000000u);
}

TEST(ProbeFacePixelsTest, EveryNormalHalfWidensExactly) {
    for (std::uint32_t h = 0; h < 0x10000; ++h) {
        const std::uint32_t exponent = (h >> 10) & 0x1F;
        if (exponent == 0 || exponent == 31) {
            continue;
        }
        const float sign = (h & 0x8000) != 0 ? -1.0f : 1.0f;
        const float expected =
            sign * std::ldexp(1.0f + static_cast<float>(h & 0x3FF) / 1024.0f, static_cast<int>(exponent) - 15);
        ASSERT_EQ(HalfToFloat(static_cast<std::uint16_t>(h)), expected) << std::hex << h;
    }
}

TEST(ProbeFacePixelsTest, TexelsMapColourChannelsAndIgnoreTheStoredAlpha) {
    // Two texels: (1, 65504, +inf, alpha 0) and (0, NaN, 0.5, alpha 1).
    const std::vector<std::uint16_t> halves = {0x3C00, 0x7BFF, 0x7C00, 0x0000, 0x0000, 0x7E00, 0x3800, 0x3C00};
    std::vector<std::uint8_t> rgba(8, 7);
    rhi::TonemapProbeTexels(halves, rgba);
    EXPECT_EQ(rgba, (std::vector<std::uint8_t>{127, 254, 255, 255, 0, 255, 85, 255}));
}

}  // namespace
}  // namespace kavo::test
