// The virtual shadow map through the renderer's own start-up and frames, in
// an Xvfb window on lavapipe with the validation layer and its
// synchronization checks: one residency rebind for a changed cap, the
// per-frame statistics, the ground shadow of a cube checked against a CPU
// ray cast toward the sun, and the way back to the cascades.

#include <gtest/gtest.h>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/console/console_system.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/camera_projection.h"
#include "engine/rhi/formats/image_decoder.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/shadows/virtual_shadow_map.h"
#include "tests/common/log_capture.h"
#include "tests/common/temp_dir.h"
#include "tests/rhi/shadows/shadow_picture_fixture.h"
#include "tests/rhi/synchronization_validation.h"

namespace kavo::test {
namespace {

constexpr int kWidth = kShadowPictureWidth;
constexpr int kHeight = kShadowPictureHeight;

class VSMPassTest : public ShadowPictureTest {
protected:
    void SetUp() override {
        synchronizationChecks = true;
        ShadowPictureTest::SetUp();
    }

    std::string Console(const std::string& line) { return core::ConsoleSystem::Get().Execute(line); }

    /// Per pixel: -1 not open ground within maxDistance of the eye, 0 lit,
    /// 1 shadowed by the box (a ray cast toward the sun).
    std::vector<int> GroundTruth(const glm::vec3& eye, const glm::vec3& sun, const Box& cube,
                                 float maxDistance) const {
        return SunRayCast(cube, sun, [&](const glm::vec3& ground) { return glm::length(ground - eye) < maxDistance; });
    }
};

std::size_t CountContaining(const LogCapture& log, const std::string& fragment) {
    return static_cast<std::size_t>(std::count_if(log.Lines().begin(), log.Lines().end(), [&](const LogCapture::Line& l) {
        return l.message.find(fragment) != std::string::npos;
    }));
}

struct Agreement {
    int compared = 0;
    int agree = 0;
    int shadowed = 0;
};

/// Compares the pictures with the truth on pixels whose whole neighbourhood
/// (kMargin pixels) is open ground of one state: shadowed there means the
/// sun's light is clearly gone against the shadowless picture.
Agreement Compare(const std::vector<int>& truth, const Picture& on, const Picture& off) {
    constexpr int kMargin = 3;
    Agreement a;
    for (int y = kMargin; y < kHeight - kMargin; ++y) {
        for (int x = kMargin; x < kWidth - kMargin; ++x) {
            const int state = truth[static_cast<std::size_t>(y) * kWidth + x];
            if (state < 0) {
                continue;
            }
            if (!UniformAround(truth, x, y, kMargin)) {
                continue;
            }
            ++a.compared;
            a.shadowed += state;
            const bool gpuShadowed = Luma(off, x, y) - Luma(on, x, y) > 12;
            a.agree += gpuShadowed == (state == 1) ? 1 : 0;
        }
    }
    return a;
}

TEST_F(VSMPassTest, ShadowsTheGroundLikeARayCastRebindsOnceAndReturnsToTheCascades) {
    LogCapture log;
    ASSERT_TRUE(InitializeRenderer());
    ASSERT_TRUE(renderer->device->IsSynchronizationValidationOn());
    // Each picture stands alone: no history blended in from the one before.
    ASSERT_EQ(Console("r.taa 0"), "r.taa = 0");
    const rhi::VSMAtlasObjects& atlas = renderer->vsm->Atlas();
    ASSERT_NE(atlas.image, VK_NULL_HANDLE);
    EXPECT_TRUE(log.Has(atlas.sparseActive ? "VSM atlas ready (4096x4096 D32_SFLOAT, sparse residency, all 4 tiles bound)"
                                           : "VSM atlas ready (4096x4096 D32_SFLOAT, monolithic bind)"));
    EXPECT_FALSE(log.Contains("Failed to create VSM atlas"));

    Transform t;
    t.position = glm::vec3(0.0f, 1.0f, 0.0f);
    t.scale = glm::vec3(2.0f);
    const EntityID cubeEntity = world.CreateEntity();
    world.AddComponent(cubeEntity, t);
    world.AddComponent(cubeEntity, core::MeshComponent{0, 0, true, false});
    const Box cube{glm::vec3(-1.0f, 0.0f, -1.0f), glm::vec3(1.0f, 2.0f, 1.0f)};
    // A sun whose height takes the ordinary up vector, and one past 0.9
    // that takes (0, 0, 1), each with a camera that sees its shadow.
    struct View {
        glm::vec3 sun;
        glm::vec3 eye;
        glm::vec3 target;
    };
    bool first = true;
    for (const View& view : {View{{0.7f, 1.0f, 0.1f}, {0.0f, 5.0f, -7.0f}, {-1.0f, 0.0f, 0.0f}},
                             View{{0.3f, 1.0f, 0.33f}, {-2.5f, 3.5f, -4.5f}, {-1.4f, 0.0f, -1.4f}}}) {
        const glm::vec3& sun = view.sun;
        const glm::vec3& eye = view.eye;
        const glm::vec3& target = view.target;
        SCOPED_TRACE(sun.x);
        ASSERT_EQ(Console("r.vsm 0"), "r.vsm = 0");
        const Picture off = RenderSunPicture(eye, target, sun, false, 3);
        const Picture cascades = RenderSunPicture(eye, target, sun, true, 3);

        log.Clear();
        ASSERT_EQ(Console("r.vsm 1"), "r.vsm = 1");
        ASSERT_EQ(Console("r.vsm.stats 1"), "r.vsm.stats = 1");
        ASSERT_EQ(Console("r.vsm.sparse.maxdist 60"), "r.vsm.sparse.maxdist = 60.0 m");
        const Picture vsm = RenderSunPicture(eye, target, sun, true, 5);
        ASSERT_FALSE(off.empty());
        ASSERT_FALSE(vsm.empty());
        ASSERT_FALSE(cascades.empty());

        // One rebind for the changed cap, on the first sun only (the second
        // finds the residency as it wants it); one statistics line a frame.
        const std::size_t rebinds = CountContaining(log, "VSM residency rebind: ");
        if (atlas.sparseActive && first) {
            const std::uint32_t p = atlas.pagesPerLevel;
            EXPECT_TRUE(log.Has(fmt::format("VSM residency rebind: bound={}/{} pages ({} MB resident, max {} "
                                            "pages/tile, max 4 tiles, max dist 60.0 m)",
                                            3 * p, 4 * p, (3 * p * atlas.bytesPerPage) >> 20, p)));
            EXPECT_EQ(rebinds, 1u);
        } else {
            EXPECT_EQ(rebinds, 0u);
        }
        EXPECT_EQ(CountContaining(log, "VSM cull tile0 "), 5u);
        // The cube lies in every level's square.
        EXPECT_TRUE(log.Has("VSM cull tile0 1/0 tile1 1/0 tile2 1/0 tile3 1/0 (drawn/culled)"));
        first = false;

        const std::vector<int> truth = GroundTruth(eye, sun, cube, 25.0f);
        const Agreement a = Compare(truth, vsm, off);
        EXPECT_GT(a.shadowed, 50) << "the cube's shadow must be in view";
        EXPECT_GT(a.compared - a.shadowed, 1000);
        EXPECT_GE(a.agree, a.compared * 98 / 100) << a.agree << " of " << a.compared << " ground pixels agree";

        // Back to the cascades: the picture is the cascades' again and the
        // pass records nothing.
        log.Clear();
        ASSERT_EQ(Console("r.vsm 0"), "r.vsm = 0");
        const Picture back = RenderSunPicture(eye, target, sun, true, 3);
        ASSERT_FALSE(back.empty());
        int differing = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                differing += MaxChannelDelta(back, cascades, x, y) > 2 ? 1 : 0;
            }
        }
        EXPECT_EQ(differing, 0);
        EXPECT_EQ(CountContaining(log, "VSM cull tile0 "), 0u);
        ASSERT_EQ(Console("r.vsm.stats 0"), "r.vsm.stats = 0");
    }
}

}  // namespace
}  // namespace kavo::test
