// The surface cache's bake on lavapipe: the cards read back and checked
// against the lighting rule with the read-back sky view.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <glm/geometric.hpp>

#include "engine/rhi/private/sdf/distance_field_commands.h"
#include "engine/rhi/private/sky/atmosphere_params.h"
#include "engine/rhi/private/sky/atmosphere_tables.h"
#include "engine/rhi/private/surface_cache/surface_cache.h"
#include "engine/rhi/private/surface_cache/surface_cache_cards.h"
#include "tests/common/log_capture.h"
#include "tests/rhi/sdf/aurora_gpu_fixture.h"

namespace kavo::test {
namespace {

using namespace kavo::rhi;

class SurfaceCacheGpuTest : public AuroraGpuTest {
protected:
    void SetUp() override {
        AuroraGpuTest::SetUp();
        if (!renderer->atmosphere->SkyViewPipeline()) {
            ASSERT_TRUE(renderer->CreateAtmosphereLUT());
        }
        if (!renderer->surfaceCache->HasBakePipeline()) {
            LogCapture log;
            ASSERT_TRUE(renderer->CreateAuroraSurfaceCache());
            EXPECT_TRUE(log.Has("Aurora surface cache ready (64x64 x 54 layers RGBA16F, 1728 KB)"));
            ASSERT_TRUE(renderer->CreateSurfaceCacheBakePipeline());
            EXPECT_TRUE(log.Has("Aurora surface cache bake pipeline ready"));
            EXPECT_EQ(renderer->surfaceCache->Bytes(), 1769472u);
        }
        renderer->sunDirection = glm::vec3(0.3f, 1.0f, 0.5f);
        renderer->sunColor = glm::vec3(1.0f, 0.95f, 0.85f);
        renderer->sunIntensity = 3.0f;
    }
    // The frame's sky view (recomputed when the sun moved), then the bake.
    void BakeFrame() {
        RunFrame(0, [&] {
            renderer->DispatchSkyView();
            renderer->BakeSurfaceCache();
        });
    }
    // Every card: 54 layers of 64 x 64 RGBA.
    std::vector<float> ReadCards() {
        return HalfsToFloats(ReadImage(renderer->surfaceCache->Cache().image, {64, 64, 1}, 54, 8));
    }
    static glm::vec4 Texel(const std::vector<float>& cards, std::uint32_t layer, std::uint32_t x, std::uint32_t y) {
        const std::size_t i = ((layer * 64u + y) * 64u + x) * 4u;
        return {cards[i], cards[i + 1], cards[i + 2], cards[i + 3]};
    }
    void QueueRefresh() {
        for (Renderer::Command& command : rhi::MakeDistanceFieldCommands()) {
            if (command.name == "r.surfacecache.refresh") {
                EXPECT_EQ(command.body(*renderer, {"a", "b"}), "r.surfacecache.refresh queued");
            }
        }
    }
};

// Straight down onto the top of the cube (mesh 0, face 2) the ray hits the
// face near t = 1 with the normal (0, 1, 0): the radiance of a Lambertian
// face, the sun's irradiance at that normal over pi plus 0.4 of the sky
// straight up, times the cube's tint. Rays past the rim miss: black with
// alpha 0, no surface.
TEST_F(SurfaceCacheGpuTest, CubeTopCardIsLitLikeItsFaceAndMissesAreBlack) {
    renderer->settings.surfaceCacheRefresh = true;
    BakeFrame();
    EXPECT_FALSE(renderer->settings.surfaceCacheRefresh);
    const std::vector<float> cards = ReadCards();

    // The sky view's top row looks straight up whatever the column.
    const std::vector<float> sky = HalfsToFloats(
        ReadImage(renderer->atmosphere->SkyViewLut().image, {kSkyViewLutWidth, kSkyViewLutHeight, 1}, 1, 8));
    glm::vec3 zenith(0.0f);
    for (std::uint32_t x = 0; x < kSkyViewLutWidth; ++x) {
        const std::size_t i = ((kSkyViewLutHeight - 1) * kSkyViewLutWidth + x) * 4u;
        zenith += glm::vec3(sky[i], sky[i + 1], sky[i + 2]) / static_cast<float>(kSkyViewLutWidth);
    }
    ASSERT_GT(zenith.b, 0.0f);
    const float nDotL = glm::normalize(renderer->sunDirection).y;
    const glm::vec3 sunRadiance = renderer->sunColor * 3.0f * nDotL / 3.14159265f;
    const glm::vec3 cubeTop = glm::vec3(0.95f) * (sunRadiance + zenith * 0.4f);
    const glm::vec3 sphereTop = glm::vec3(0.4f, 0.55f, 0.85f) * (sunRadiance + zenith * 0.4f);
    for (std::uint32_t x : {31u, 32u}) {
        const glm::vec4 cube = Texel(cards, SurfaceCacheLayer(0, 2), x, x);
        const glm::vec4 sphere = Texel(cards, SurfaceCacheLayer(2, 2), x, x);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(cube[c], cubeTop[c], 0.01f * cubeTop[c] + 0.005f) << "channel " << c;
            // A curved top read from a 32^3 grid: its normal is only near (0, 1, 0).
            EXPECT_NEAR(sphere[c], sphereTop[c], 0.08f * sphereTop[c]) << "channel " << c;
        }
        EXPECT_EQ(cube.a, 1.0f);
    }
    // Past the cube's rim (|x| > 0.5 m) the ray leaves the volume.
    EXPECT_EQ(Texel(cards, SurfaceCacheLayer(0, 2), 0, 0), glm::vec4(0, 0, 0, 0));
    EXPECT_EQ(Texel(cards, SurfaceCacheLayer(0, 2), 63, 32), glm::vec4(0, 0, 0, 0));
    // The sun lights the cube's +x side (n.l = 0.26, 0.95 x 3 x 0.26 / pi =
    // 0.24 more red) and not its -x side, which sees only sky.
    const glm::vec4 plusX = Texel(cards, SurfaceCacheLayer(0, 0), 32, 32);
    const glm::vec4 minusX = Texel(cards, SurfaceCacheLayer(0, 1), 32, 32);
    EXPECT_GT(plusX.r, minusX.r + 0.15f);
    EXPECT_GT(minusX.b, 0.0f);
    // The bottom card sees no sun.
    EXPECT_LT(Texel(cards, SurfaceCacheLayer(0, 3), 32, 32).r, 0.5f * cubeTop.r);
}

// Meshes 4 to 8 have no shape and no tint: every texel of their cards is
// black with alpha 1, whatever the sun.
TEST_F(SurfaceCacheGpuTest, CardsOfMeshesFourToEightStayBlack) {
    renderer->settings.surfaceCacheRefresh = true;
    BakeFrame();
    const std::vector<float> cards = ReadCards();
    for (std::uint32_t layer = SurfaceCacheLayer(4, 0); layer < kSurfaceCacheLayers; ++layer) {
        for (std::uint32_t y = 0; y < 64; ++y) {
            for (std::uint32_t x = 0; x < 64; ++x) {
                ASSERT_EQ(Texel(cards, layer, x, y), glm::vec4(0, 0, 0, 1)) << "layer " << layer;
            }
        }
    }
}

// A new sun keeps the old cards until a refresh is queued; a bake with the
// same inputs gives the same cards, bit for bit.
TEST_F(SurfaceCacheGpuTest, CardsChangeOnlyOnRefreshAndBakesRepeatExactly) {
    renderer->settings.surfaceCacheRefresh = true;
    BakeFrame();
    const std::vector<float> first = ReadCards();
    const std::uint32_t bakes = renderer->surfaceCache->BakeCount();

    renderer->sunDirection = glm::vec3(-1.0f, 0.4f, 0.2f);
    BakeFrame();
    EXPECT_EQ(renderer->surfaceCache->BakeCount(), bakes);
    EXPECT_EQ(ReadCards(), first);

    QueueRefresh();
    BakeFrame();
    EXPECT_EQ(renderer->surfaceCache->BakeCount(), bakes + 1);
    const std::vector<float> moved = ReadCards();
    EXPECT_NE(moved, first);
    // The +x side now faces away from the sun's x: darker than before.
    EXPECT_LT(Texel(moved, SurfaceCacheLayer(0, 0), 32, 32).r, Texel(first, SurfaceCacheLayer(0, 0), 32, 32).r);

    QueueRefresh();
    BakeFrame();
    EXPECT_EQ(ReadCards(), moved);
}

// The temporal reset queues a bake like the command does.
TEST_F(SurfaceCacheGpuTest, TemporalResetQueuesABake) {
    BakeFrame();
    EXPECT_FALSE(renderer->settings.surfaceCacheRefresh);
    renderer->ResetTemporalHistory();
    EXPECT_TRUE(renderer->settings.surfaceCacheRefresh);
}

}  // namespace
}  // namespace kavo::test
