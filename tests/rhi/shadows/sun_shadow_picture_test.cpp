// Sun shadows as the engine's camera sees them, checked against a CPU ray
// cast toward the sun: a cube on the ground under a high and a low sun, and
// a tall box far enough away that only a far cascade holds it.

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/components/render_components.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/camera_projection.h"
#include "engine/rhi/formats/image_decoder.h"
#include "tests/common/mesh_entity.h"
#include "tests/common/temp_dir.h"
#include "tests/rhi/shadows/shadow_picture_fixture.h"

namespace kavo::test {
namespace {

constexpr int kWidth = kShadowPictureWidth;
constexpr int kHeight = kShadowPictureHeight;

class SunShadowPictureTest : public ShadowPictureTest {
protected:
    void SetUp() override {
        // Both tests start the renderer alike and change only a setting and
        // per-frame inputs, which a taken-over renderer gets back fresh.
        shareRendererInSuite = true;
        ShadowPictureTest::SetUp();
        if (!renderer->initialized) {  // a taken-over renderer has its cascades
            renderer->SetShadowMapResolution(2048);
        }
        ASSERT_TRUE(InitializeRenderer());
    }

    glm::ivec2 PixelOf(const glm::vec3& point) const {
        const glm::vec4 clip = viewProj * glm::vec4(point, 1.0f);
        const glm::vec2 ndc = glm::vec2(clip) / clip.w;
        return {static_cast<int>((ndc.x * 0.5f + 0.5f) * kWidth), static_cast<int>((ndc.y * 0.5f + 0.5f) * kHeight)};
    }
};

/// Shadowed: the sun's direct light is gone, so the pixel is clearly darker
/// than without shadows (lit pixels differ by at most 2 per channel).
bool Shadowed(const std::vector<std::uint8_t>& on, const std::vector<std::uint8_t>& off, int x, int y) {
    return Luma(off, x, y) - Luma(on, x, y) > 12;
}

TEST_F(SunShadowPictureTest, GroundShadowMatchesARayCastTowardTheSun) {
    // The engine's own 100 x 100 ground at y = 0 is the only ground.
    const Box cube = AddBox(glm::vec3(0.0f, 1.0f, 0.0f), glm::vec3(2.0f));
    const glm::vec3 eye(0.0f, 5.0f, -7.0f);
    const glm::vec3 target(-1.0f, 0.0f, 0.0f);
    struct Sun {
        const char* name;
        glm::vec3 direction;
    };
    for (const Sun& sun : {Sun{"high", glm::vec3(0.7f, 1.0f, 0.1f)}, Sun{"low", glm::vec3(1.0f, 0.35f, 0.25f)}}) {
        SCOPED_TRACE(sun.name);
        const std::vector<std::uint8_t> off = RenderSunPicture(eye, target, sun.direction, false, 3);
        const std::vector<std::uint8_t> on = RenderSunPicture(eye, target, sun.direction, true, 3);
        ASSERT_FALSE(off.empty());
        ASSERT_FALSE(on.empty());

        // CPU truth per pixel: -1 not open ground, 0 lit, 1 shadowed.
        const std::vector<int> truth = SunRayCast(cube, sun.direction, [](const glm::vec3& ground) {
            return std::abs(ground.x) <= 49.0f && std::abs(ground.z) <= 49.0f;
        });
        // Only pixels whose whole neighbourhood is open ground of one state.
        constexpr int kMargin = 3;
        int compared = 0;
        int agree = 0;
        int shadowed = 0;
        int litCompared = 0;
        int litSame = 0;
        for (int y = kMargin; y < kHeight - kMargin; ++y) {
            for (int x = kMargin; x < kWidth - kMargin; ++x) {
                const int state = truth[static_cast<std::size_t>(y) * kWidth + x];
                if (state < 0) {
                    continue;
                }
                if (!UniformAround(truth, x, y, kMargin)) {
                    continue;
                }
                ++compared;
                shadowed += state;
                const bool gpuShadowed = Shadowed(on, off, x, y);
                agree += gpuShadowed == (state == 1) ? 1 : 0;
                if (state == 0) {
                    ++litCompared;
                    litSame += MaxChannelDelta(on, off, x, y) <= 2 ? 1 : 0;
                }
            }
        }
        ASSERT_GT(shadowed, 50) << "the cube's shadow must be in view";
        ASSERT_GT(litCompared, 1000);
        EXPECT_GE(agree, compared * 98 / 100) << agree << " of " << compared << " ground pixels agree";
        EXPECT_EQ(litSame, litCompared) << "lit ground must not change when shadows are switched on";
    }
}

TEST_F(SunShadowPictureTest, ABoxAHundredAndFiftyMetresAwayStillCastsAShadow) {
    renderer->settings.groundPlane = false;  // the world's ground reaches further
    AddScaledMeshEntity(world, glm::vec3(0.0f), glm::vec3(600.0f, 1.0f, 600.0f),
                        core::MeshComponent{1, 0, true, false});
    (void)AddBox(glm::vec3(0.0f, 10.0f, 150.0f), glm::vec3(20.0f));

    // About 150 m from the box, looking down on it and its shadow.
    const glm::vec3 eye(0.0f, 100.0f, 40.0f);
    const glm::vec3 target(0.0f, 0.0f, 150.0f);
    const glm::vec3 sun(1.0f, 0.5f, 0.0f);
    const std::vector<std::uint8_t> off = RenderSunPicture(eye, target, sun, false, 3);
    const std::vector<std::uint8_t> on = RenderSunPicture(eye, target, sun, true, 3);
    ASSERT_FALSE(on.empty());
    ASSERT_FALSE(off.empty());
    // Both points lie beyond the first cascade's 63 m (view depth ~150 m).
    const glm::ivec2 shade = PixelOf(glm::vec3(-30.0f, 0.0f, 150.0f));
    const glm::ivec2 sunSide = PixelOf(glm::vec3(30.0f, 0.0f, 150.0f));
    for (const glm::ivec2& p : {shade, sunSide}) {
        ASSERT_GE(p.x, 0);
        ASSERT_LT(p.x, kWidth);
        ASSERT_GE(p.y, 0);
        ASSERT_LT(p.y, kHeight);
    }
    EXPECT_TRUE(Shadowed(on, off, shade.x, shade.y)) << Luma(on, shade.x, shade.y) << " vs " << Luma(off, shade.x, shade.y);
    EXPECT_LE(MaxChannelDelta(on, off, sunSide.x, sunSide.y), 2);
}

}  // namespace
}  // namespace kavo::test
