#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <glm/gtc/packing.hpp>
#include <glm/vec4.hpp>

#include "engine/rhi/private/frame/renderer_pass_contexts.h"
#include "engine/rhi/private/sky/atmosphere_params.h"
#include "engine/rhi/private/sky/atmosphere_tables.h"
#include "tests/common/log_capture.h"
#include "tests/rhi/lighting_test_support.h"

namespace kavo::test {
namespace {

using namespace kavo::rhi;

// RGBA16F texels as floats.
std::vector<glm::vec4> ToFloats(const std::vector<std::uint8_t>& bytes) {
    std::vector<glm::vec4> out(bytes.size() / 8);
    for (std::size_t i = 0; i < out.size(); ++i) {
        std::uint16_t h[4];
        std::memcpy(h, bytes.data() + i * 8, 8);
        out[i] = glm::vec4(glm::unpackHalf1x16(h[0]), glm::unpackHalf1x16(h[1]), glm::unpackHalf1x16(h[2]),
                           glm::unpackHalf1x16(h[3]));
    }
    return out;
}

class AtmosphereLutTest : public LightingRendererTest {
protected:
    std::vector<glm::vec4> Read(const OwnedImage& image, std::uint32_t w, std::uint32_t h, std::uint32_t d = 1) {
        return ToFloats(
            ReadImage(image.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, {w, h, d}, 8));
    }
    // Mean luminance of the sky view's upper half.
    float UpperSkyLuminance(const std::vector<glm::vec4>& sky) {
        double sum = 0.0;
        std::size_t n = 0;
        for (std::uint32_t y = kSkyViewLutHeight / 2; y < kSkyViewLutHeight; ++y) {
            for (std::uint32_t x = 0; x < kSkyViewLutWidth; ++x) {
                const glm::vec4 c = sky[y * kSkyViewLutWidth + x];
                sum += 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
                ++n;
            }
        }
        return static_cast<float>(sum / static_cast<double>(n));
    }
    void SetSunElevation(float degrees) {
        const float e = degrees * 0.017453292f;
        renderer.sunDirection = glm::vec3(std::cos(e), std::sin(e), 0.0f);
    }
    std::vector<glm::vec4> ComputeSkyView() {
        RunFrame([&] { renderer.DispatchSkyView(); });
        return Read(renderer.atmosphere->SkyViewLut(), kSkyViewLutWidth, kSkyViewLutHeight);
    }
};

TEST_F(AtmosphereLutTest, CreationComputesPlausibleTransmittanceAndMultipleScattering) {
    LogCapture log;
    ASSERT_TRUE(renderer.CreateAtmosphereLUT());
    EXPECT_TRUE(
        log.Has("Atmosphere LUTs ready (T 256x64 + MS 32x32 + sky-view 192x108 + aerial 32x32x32 R16G16B16A16)"));
    EXPECT_NE(renderer.vk->skySet, VK_NULL_HANDLE);
    EXPECT_NE(renderer.atmosphere->SkyDrawSet(), VK_NULL_HANDLE);
    EXPECT_NE(renderer.atmosphere->SkyViewPipeline(), nullptr);
    EXPECT_NE(renderer.atmosphere->AerialPipeline(), nullptr);

    const auto t = Read(renderer.atmosphere->TransmittanceLut(), kTransmittanceLutWidth, kTransmittanceLutHeight);
    const auto at = [&](std::uint32_t x, std::uint32_t y) { return t[y * kTransmittanceLutWidth + x]; };
    // Straight up from the top of the atmosphere: nothing in the way.
    EXPECT_NEAR(at(255, 63).r, 1.0f, 1e-3f);
    EXPECT_NEAR(at(255, 63).b, 1.0f, 1e-3f);
    EXPECT_EQ(at(255, 63).a, 1.0f);
    // Looking down meets the ground, from the ground itself as from above.
    EXPECT_EQ(at(0, 0), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(at(100, 0), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(at(0, 63), glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_GT(at(120, 63).b, 0.0f);  // from 100 km, slightly downward still clears the planet
    for (const glm::vec4& texel : t) {
        ASSERT_TRUE(texel.r >= 0.0f && texel.r <= 1.0f && texel.b >= 0.0f && texel.b <= 1.0f);
    }
    // From the ground, looking higher means less air: transmittance grows with
    // the zenith cosine, and blue is scattered more than red.
    for (std::uint32_t x = 129; x < kTransmittanceLutWidth; ++x) {
        EXPECT_GE(at(x, 0).g + 1e-3f, at(x - 1, 0).g) << "x " << x;
    }
    EXPECT_GT(at(255, 0).r, 0.8f);
    EXPECT_LT(at(255, 0).b, at(255, 0).r);
    EXPECT_LT(at(140, 0).b, 0.3f);  // near the horizon: a long path
    // Straight up, higher starts see more light.
    for (std::uint32_t y = 1; y < kTransmittanceLutHeight; ++y) {
        EXPECT_GE(at(255, y).b + 1e-3f, at(255, y - 1).b) << "y " << y;
    }

    const auto ms = Read(renderer.atmosphere->MultiScatterLut(), kMultiScatterLutSize, kMultiScatterLutSize);
    float maxMs = 0.0f;
    for (const glm::vec4& texel : ms) {
        ASSERT_TRUE(std::isfinite(texel.r) && texel.r >= 0.0f && texel.b >= 0.0f);
        EXPECT_EQ(texel.a, 1.0f);
        maxMs = std::max(maxMs, texel.b);
    }
    EXPECT_GT(maxMs, 0.0f);
    // A sun overhead feeds more multiple scattering at the ground than one below the horizon.
    EXPECT_GT(ms[31].b, ms[0].b);
}

TEST_F(AtmosphereLutTest, SkyViewFollowsTheSunFromHighThroughTheHorizonToBelow) {
    ASSERT_TRUE(renderer.CreateAtmosphereLUT());
    SetSunElevation(60.0f);
    const auto high = ComputeSkyView();
    EXPECT_FALSE(renderer.atmosphere->SkyViewFirstUse());
    const glm::vec4 zenith = high[(kSkyViewLutHeight - 1) * kSkyViewLutWidth];
    EXPECT_GT(zenith.b, zenith.r) << "a high sun makes a blue sky";
    // Rows looking down meet the (black) ground within a short distance.
    EXPECT_LT(high[0].b, zenith.b);

    SetSunElevation(0.0f);
    const auto horizon = ComputeSkyView();
    SetSunElevation(-10.0f);
    const auto below = ComputeSkyView();
    const float lHigh = UpperSkyLuminance(high);
    const float lHorizon = UpperSkyLuminance(horizon);
    const float lBelow = UpperSkyLuminance(below);
    EXPECT_GT(lHigh, lHorizon);
    EXPECT_GT(lHorizon, lBelow);
    EXPECT_GT(lBelow, 0.0f);  // multiple scattering still lights a twilight sky a little
    EXPECT_LT(lBelow, 0.1f * lHigh);

    // A sun that barely moves leaves the table as it was: no recomputation.
    renderer.sunDirection.y += 1e-5f;
    renderer.sunIntensity = 3.02f;
    const auto same = ComputeSkyView();
    EXPECT_EQ(std::memcmp(same.data(), below.data(), same.size() * sizeof(glm::vec4)), 0);
}

TEST_F(AtmosphereLutTest, AerialPerspectiveHazesWithDistance) {
    ASSERT_TRUE(renderer.CreateAtmosphereLUT());
    renderer.settings.aerialMaxDistance = 32000.0f;
    RunFrame([&] {
        renderer.DispatchSkyView();
        renderer.DispatchAerial();
    });
    EXPECT_FALSE(renderer.atmosphere->AerialFirstUse());
    const auto volume = Read(renderer.atmosphere->AerialLut(), kAerialLutSize, kAerialLutSize, kAerialLutSize);
    // The identity view-projection of a renderer that has drawn nothing looks
    // along +z from the origin; the centre cell's slices get hazier with depth.
    const auto cell = [&](std::uint32_t z) { return volume[(z * kAerialLutSize + 16) * kAerialLutSize + 16]; };
    EXPECT_GT(cell(0).a, 0.99f);
    EXPECT_LT(cell(31).a, cell(0).a);
    EXPECT_GT(cell(31).b, cell(0).b);
    for (std::uint32_t z = 1; z < kAerialLutSize; ++z) {
        EXPECT_LE(cell(z).a, cell(z - 1).a + 1e-3f);
    }

    // Density 0 reads as 0.0001: almost no haze.
    renderer.settings.aerialDensity = 0.0f;
    RunFrame([&] { renderer.DispatchAerial(); });
    const auto clear = Read(renderer.atmosphere->AerialLut(), kAerialLutSize, kAerialLutSize, kAerialLutSize);
    EXPECT_GT(clear[(31 * kAerialLutSize + 16) * kAerialLutSize + 16].a, 0.99f);

    // The volume is kept for the same inputs and made again for a moved
    // camera, as it would be if it were made every frame.
    renderer.settings.aerialDensity = RendererSettings{}.aerialDensity;
    RunFrame([&] { renderer.DispatchAerial(); });
    ASSERT_TRUE(renderer.atmosphere->AerialHeld());
    RunFrame([&] { renderer.DispatchAerial(); });
    const auto kept = Read(renderer.atmosphere->AerialLut(), kAerialLutSize, kAerialLutSize, kAerialLutSize);
    EXPECT_EQ(std::memcmp(kept.data(), volume.data(), kept.size() * sizeof(glm::vec4)), 0);
    renderer.lastCameraPosition = glm::vec3(0.0f, 3000.0f, 0.0f);
    RunFrame([&] { renderer.DispatchAerial(); });
    const auto moved = Read(renderer.atmosphere->AerialLut(), kAerialLutSize, kAerialLutSize, kAerialLutSize);
    EXPECT_NE(std::memcmp(moved.data(), volume.data(), moved.size() * sizeof(glm::vec4)), 0);

    // New code or new tables make the next dispatch compute again.
    ASSERT_TRUE(renderer.atmosphere->RebuildViewPipelines(MakeFramePassSetup(renderer)));
    EXPECT_FALSE(renderer.atmosphere->AerialHeld());
    RunFrame([&] { renderer.DispatchAerial(); });
    EXPECT_TRUE(renderer.atmosphere->AerialHeld());
    ASSERT_TRUE(renderer.atmosphere->RebuildTables(MakeFramePassSetup(renderer)));
    EXPECT_FALSE(renderer.atmosphere->AerialHeld());
    RunFrame([&] { renderer.DispatchAerial(); });
    renderer.DestroyAtmosphereLUT();
    EXPECT_FALSE(renderer.atmosphere->AerialHeld());
}

TEST_F(AtmosphereLutTest, WithoutTablesThePassesRecordNothingAndDestroyIsRepeatable) {
    // Nothing created: both passes return without touching the command buffer.
    RunFrame([&] {
        renderer.DispatchSkyView();
        renderer.DispatchAerial();
    });
    EXPECT_TRUE(renderer.atmosphere->SkyViewFirstUse());
    EXPECT_TRUE(renderer.atmosphere->AerialFirstUse());
    ASSERT_TRUE(renderer.CreateAtmosphereLUT());
    renderer.DestroyAtmosphereLUT();
    renderer.DestroyAtmosphereLUT();
    EXPECT_EQ(renderer.atmosphere->SkyViewLut().image, VK_NULL_HANDLE);
    EXPECT_EQ(renderer.atmosphere->Sampler(), VK_NULL_HANDLE);
    RunFrame([&] { renderer.DispatchSkyView(); });
    EXPECT_TRUE(renderer.atmosphere->SkyViewFirstUse());
}

}  // namespace
}  // namespace kavo::test
