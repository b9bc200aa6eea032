/*
 * Checks the CPU-side arithmetic that feeds the screen probes, with no device involved. One test
 * turns render sizes into grids of 16-pixel tiles and probe counts into groups. The other fills
 * one set of inputs, varies its two switches, and compares the resulting push blocks field by
 * field with exact equality.
 */
#include <gtest/gtest.h>

#include <optional>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include "engine/rhi/private/screen_probes/screen_probe_grid.h"

namespace kavo::rhi {
namespace {

TEST(ScreenProbeGridTest, OneProbePerStartedTile) {
    struct Case {
        std::uint32_t width, height;
        std::optional<ScreenProbeGrid> grid;
    };
    // Both sides round up: 1080 / 16 = 67.5 gives 68 rows, and 17 pixels already need a second
    // column. The 0xFFFFFFFF row catches rounding done as a 32-bit width + 15, which wraps to 14
    // and gives 0 tiles. A zero side yields no grid instead of an empty one.
    const Case cases[] = {
        {1920, 1080, ScreenProbeGrid{120, 68}},
        {1280, 720, ScreenProbeGrid{80, 45}},
        {320, 180, ScreenProbeGrid{20, 12}},
        {1, 1, ScreenProbeGrid{1, 1}},
        {17, 16, ScreenProbeGrid{2, 1}},
        {0xFFFFFFFFu, 1, ScreenProbeGrid{0x10000000u, 1}},
        {0, 720, std::nullopt},
        {1280, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScreenProbeGridFor(c.width, c.height), c.grid) << c.width << "x" << c.height;
    }
    // Groups cover eight probes and round up too: 45 / 8 = 5.625 becomes 6.
    EXPECT_EQ(ScreenProbeGroups(80), 10u);
    EXPECT_EQ(ScreenProbeGroups(45), 6u);
    EXPECT_EQ(ScreenProbeGroups(1), 1u);
}

// The blend weight is the alpha only with temporal blending on; the
// surface-cache flag rides in the fourth component.
TEST(ScreenProbeGridTest, PushBlocksCarryTheSettings) {
    ScreenProbeInputs in;
    in.cameraPos = glm::vec3(1.0f, 2.0f, 3.0f);
    in.viewProj = glm::translate(glm::mat4(1.0f), glm::vec3(4.0f, 5.0f, 6.0f));
    in.grid = {80, 45};
    in.renderWidth = 1280;
    in.renderHeight = 720;
    in.frameCounter = 7;
    in.alpha = 0.25f;
    struct Case {
        bool temporal, surfaceCache;
        float weight, flag;
    };
    for (const Case c : {Case{true, true, 0.25f, 1.0f}, Case{false, true, 1.0f, 1.0f}, Case{true, false, 0.25f, 0.0f},
                         Case{false, false, 1.0f, 0.0f}}) {
        in.temporal = c.temporal;
        in.surfaceCache = c.surfaceCache;
        const ScreenProbePushData push = MakeScreenProbePush(in);
        EXPECT_EQ(push.cameraPos, glm::vec4(1.0f, 2.0f, 3.0f, 0.0f));
        // Inverting a pure translation only negates its offset, so whole numbers can be compared
        // exactly.
        EXPECT_EQ(push.invViewProj, glm::translate(glm::mat4(1.0f), glm::vec3(-4.0f, -5.0f, -6.0f)));
        EXPECT_EQ(push.probeDims, glm::uvec4(80, 45, 16, 7));
        EXPECT_EQ(push.screenSize, glm::vec4(1280.0f, 720.0f, c.weight, c.flag));
    }
    const ProbeUpsamplePushData up = MakeProbeUpsamplePush(1280, 720, {80, 45}, 0.5f);
    EXPECT_EQ(up.invResolution, glm::vec4(1.0f / 1280.0f, 1.0f / 720.0f, 0.0f, 0.0f));
    EXPECT_EQ(up.probeDims, glm::uvec4(80, 45, 16, 0));
    EXPECT_EQ(up.params, glm::vec4(0.5f, 0.1f, 500.0f, 0.0f));
}

}  // namespace
}  // namespace kavo::rhi
