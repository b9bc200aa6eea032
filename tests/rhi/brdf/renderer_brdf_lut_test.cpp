// The BRDF integration table against the same integral evaluated on the CPU
// in double precision, and the table's creation when its shader is missing.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include <glm/gtc/packing.hpp>
#include <glm/vec2.hpp>

#include "engine/rhi/private/brdf/brdf_lut.h"
#include "tests/common/log_capture.h"
#include "tests/rhi/lighting_test_support.h"

namespace kavo::test {
namespace {

using namespace kavo::rhi;

// The split-sum integral of one texel, in double precision throughout.
glm::dvec2 IntegrateBRDFReference(double NoV, double r) {
    // The result holds the scale for F0 in x and the bias in y. NoV has to lie in (0, 1] and r
    // above 0; the callers pass texel centres, which never reach either zero.
    const double pi = 3.14159265358979323846;
    // V is a unit vector in the xz plane whose z is NoV, so its dot product with N = (0, 0, 1)
    // gives NoV back.
    const glm::dvec3 V(std::sqrt(1.0 - NoV * NoV), 0.0, NoV);
    const double a = r * r;
    // Roughness is squared before halving, the Schlick-GGX k for image-based lighting: r = 0.5
    // gives a = 0.25 and k = 0.125.
    const double k = r * r / 2.0;
    const auto g1 = [k](double n) { return n / (n * (1.0 - k) + k); };
    double A = 0.0;
    double B = 0.0;
    constexpr std::uint32_t kSamples = 1024;
    for (std::uint32_t i = 0; i < kSamples; ++i) {
        // The five swaps mirror all 32 bits: i = 1 becomes 0x80000000 and y = 0.5, i = 3 becomes
        // 0xC0000000 and y = 0.75. Paired with x = i / 1024 this is the Hammersley point set, so
        // the sum is deterministic.
        std::uint32_t bits = i;
        bits = (bits << 16u) | (bits >> 16u);
        bits = ((bits & 0x55555555u) << 1u) | ((bits & 0xAAAAAAAAu) >> 1u);
        bits = ((bits & 0x33333333u) << 2u) | ((bits & 0xCCCCCCCCu) >> 2u);
        bits = ((bits & 0x0F0F0F0Fu) << 4u) | ((bits & 0xF0F0F0F0u) >> 4u);
        bits = ((bits & 0x00FF00FFu) << 8u) | ((bits & 0xFF00FF00u) >> 8u);
        const double x = static_cast<double>(i) / kSamples;
        const double y = static_cast<double>(bits) * std::ldexp(1.0, -32);
        const double phi = 2.0 * pi * x;
        // Inverts the GGX distribution: y = 0 gives the normal itself, and a larger a tilts h
        // further away. y stays below 1, so the numerator never reaches zero.
        const double cosTheta = std::sqrt((1.0 - y) / (1.0 + (a * a - 1.0) * y));
        // Rounding may push the square of cosTheta past 1; without the clamp the root would be NaN
        // and spoil the whole sum.
        const double sinTheta = std::sqrt(std::max(0.0, 1.0 - cosTheta * cosTheta));
        // N = (0, 0, 1): the frame's up is (1, 0, 0), so T = (0, -1, 0), B = (1, 0, 0).
        const glm::dvec3 h = glm::normalize(glm::dvec3(sinTheta * std::sin(phi), -std::cos(phi) * sinTheta, cosTheta));
        const double VoHraw = glm::dot(V, h);
        // L mirrors V about h and needs the signed dot product; the clamped VoH serves only the
        // weights below.
        const glm::dvec3 L = glm::normalize(2.0 * VoHraw * h - V);
        const double NoL = std::max(L.z, 0.0);
        const double NoH = std::max(h.z, 0.0);
        const double VoH = std::max(VoHraw, 0.0);
        // A direction below the horizon adds nothing, yet it still counts in the division by 1024
        // at the end.
        if (NoL > 0.0) {
            const double G = g1(NoV) * g1(NoL);
            // The distribution term cancels against the sampling density, which leaves this
            // weight. The floor keeps the division finite when NoH * NoV is tiny.
            const double gVis = G * VoH / std::max(NoH * NoV, 0.0001);
            // Schlick's Fresnel is F0 * (1 - fc) + fc, so the part multiplied by F0 goes to A and
            // the rest to B.
            const double fc = std::pow(1.0 - VoH, 5.0);
            A += (1.0 - fc) * gVis;
            B += fc * gVis;
        }
    }
    return glm::dvec2(A, B) / static_cast<double>(kSamples);
}

class BRDFLutTest : public LightingRendererTest {
protected:
    // The device must be idle before the table goes, and the table must go before the base class
    // tears down the rest.
    void TearDown() override {
        if (renderer.device) {
            renderer.device->WaitIdle();
            renderer.DestroyBRDFLUT();
        }
        LightingRendererTest::TearDown();
    }
    // Returns the texels row by row, so texel (x, y) is at y * kBRDFLutSize + x. Each takes four
    // bytes, two half floats, which are widened to float here.
    std::vector<glm::vec2> ReadTable() {
        const std::vector<std::uint8_t> bytes =
            ReadImage(renderer.brdfLut->Image().image, VK_IMAGE_ASPECT_COLOR_BIT,
                      VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, {kBRDFLutSize, kBRDFLutSize, 1}, 4);
        std::vector<glm::vec2> out(bytes.size() / 4);
        for (std::size_t i = 0; i < out.size(); ++i) {
            std::uint16_t h[2];
            std::memcpy(h, bytes.data() + i * 4, 4);
            out[i] = glm::vec2(glm::unpackHalf1x16(h[0]), glm::unpackHalf1x16(h[1]));
        }
        return out;
    }
};

TEST_F(BRDFLutTest, TableMatchesTheDoublePrecisionIntegralWithinHalfPrecision) {
    LogCapture log;
    ASSERT_TRUE(renderer.CreateBRDFLUT());
    EXPECT_TRUE(log.Has("BRDF integration LUT ready (512x512 RG16F)"));
    const std::vector<glm::vec2> table = ReadTable();
    ASSERT_EQ(table.size(), std::size_t{kBRDFLutSize} * kBRDFLutSize);
    // Texel x covers NoV = (x + 0.5) / 512: x = 0 integrates 1/1024, not 0.
    const std::uint32_t grid[] = {0, 1, 37, 128, 255, 256, 300, 401, 510, 511};
    // A hundred texels stand for the table, as each costs 1024 reference samples. They include
    // both borders and the two sides of the middle, 255 and 256.
    for (std::uint32_t y : grid) {
        for (std::uint32_t x : grid) {
            const glm::dvec2 expected = IntegrateBRDFReference((x + 0.5) / 512.0, (y + 0.5) / 512.0);
            const glm::vec2 got = table[y * kBRDFLutSize + x];
            // A half keeps 11 significant bits; the GPU sums in single precision.
            for (int c = 0; c < 2; ++c) {
                // The relative part covers rounding, the absolute part values near zero: 0.8 may
                // be off by 0.00122, an expected 0 by 0.00002.
                const double tolerance = std::abs(expected[c]) * 1.5e-3 + 2e-5;
                EXPECT_NEAR(got[c], expected[c], tolerance) << "texel (" << x << ", " << y << ") channel " << c;
            }
        }
    }
    // Grazing-free and mirror-like: all of F0, no bias.
    const glm::vec2 mirror = table[511];
    // Index 511 is the last texel of row 0: NoV = 1023/1024 and r = 1/1024.
    EXPECT_NEAR(mirror.x, 1.0f, 5e-3f);
    EXPECT_NEAR(mirror.y, 0.0f, 1e-3f);
}

// The table depends on the device and the shader alone: the first renderer
// of a process computes it, every later one copies those bytes in.
TEST_F(BRDFLutTest, ALaterTableOfTheProcessIsTheComputedOneBitForBit) {
    ASSERT_TRUE(renderer.CreateAtmosphereLUT());  // makes the sky set
    // An earlier test in the process may have computed the table already; the first creation would
    // then be a copy and have no pipeline.
    ForgetComputedBRDFTables();
    ASSERT_TRUE(renderer.CreateBRDFLUT());
    EXPECT_NE(renderer.brdfLut->Pipeline(), nullptr) << "computed on the GPU";
    const std::vector<std::uint8_t> computed =
        ReadImage(renderer.brdfLut->Image().image, VK_IMAGE_ASPECT_COLOR_BIT,
                  VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, {kBRDFLutSize, kBRDFLutSize, 1}, 4);
    renderer.device->WaitIdle();
    renderer.DestroyBRDFLUT();

    // Capturing starts after the first creation, so the ready line has to come from the second.
    LogCapture log;
    ASSERT_TRUE(renderer.CreateBRDFLUT());
    EXPECT_TRUE(log.Has("BRDF integration LUT ready (512x512 RG16F)"));
    EXPECT_EQ(renderer.brdfLut->Pipeline(), nullptr) << "copied, not computed again";
    EXPECT_EQ(renderer.brdfLut->Shader(), nullptr);
    EXPECT_NE(renderer.vk->skySetEffectBindings & (1u << 2), 0u) << "bound like a computed table";
    const std::vector<std::uint8_t> copied =
        ReadImage(renderer.brdfLut->Image().image, VK_IMAGE_ASPECT_COLOR_BIT,
                  VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, {kBRDFLutSize, kBRDFLutSize, 1}, 4);
    EXPECT_TRUE(copied == computed) << "the copy differs from the computed table";
}

TEST_F(BRDFLutTest, WithoutItsShaderTheTableExistsButIsNotBound) {
    ASSERT_TRUE(renderer.CreateAtmosphereLUT());  // makes the sky set
    // The empty entry makes creation fail at the shader, by which point the image, view and
    // sampler exist.
    renderer.shaderOverrides.applied["brdf_integration.comp"] = {};
    EXPECT_FALSE(renderer.CreateBRDFLUT());
    EXPECT_NE(renderer.brdfLut->Image().image, VK_NULL_HANDLE);
    EXPECT_NE(renderer.brdfLut->Image().view, VK_NULL_HANDLE);
    EXPECT_NE(renderer.brdfLut->Sampler(), VK_NULL_HANDLE);
    EXPECT_EQ(renderer.brdfLut->Pipeline(), nullptr);
    EXPECT_EQ(renderer.vk->skySetEffectBindings & (1u << 2), 0u);
    renderer.DestroyBRDFLUT();
    EXPECT_EQ(renderer.brdfLut->Image().image, VK_NULL_HANDLE);
    EXPECT_EQ(renderer.brdfLut->Sampler(), VK_NULL_HANDLE);
    renderer.DestroyBRDFLUT();  // twice is harmless

    // With the override gone the same renderer can create the table after all, and only then is
    // bit 2 set.
    renderer.shaderOverrides.applied.clear();
    EXPECT_TRUE(renderer.CreateBRDFLUT());
    EXPECT_NE(renderer.vk->skySetEffectBindings & (1u << 2), 0u);
}

}  // namespace
}  // namespace kavo::test
