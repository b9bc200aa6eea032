// The composite's fog through the render-test harness, in an empty world
// where every pixel is sky and, with a dense fog, every pixel shows the fog
// colour alone. The fog colour is the horizon's colour in the direction a
// pixel looks: it turns with the camera, a world direction has one fog colour
// whatever the yaw, and across the screen it follows the sky pass's own
// horizon, column by column, with no band of colour the sky does not have.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/common/engine_process.h"
#include "tests/common/image_compare.h"
#include "tests/common/temp_dir.h"
#include "tests/common/validation_log.h"
#include "tests/common/xvfb_display.h"

namespace kavo::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr int kHarnessTimeoutMs = 600000;
constexpr double kPi = 3.14159265358979323846;

fs::path SourceDir() {
    return fs::path(std::getenv("KAVO_SOURCE_DIR"));
}

/// Mean colour of a block of columns [x0, x1) and rows [y0, y1).
struct Mean {
    double rgb[3] = {0.0, 0.0, 0.0};
    [[nodiscard]] double Luma() const { return 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2]; }
    [[nodiscard]] double MaxChannelDifference(const Mean& other) const {
        double d = 0.0;
        for (int c = 0; c < 3; ++c) {
            d = std::max(d, std::abs(rgb[c] - other.rgb[c]));
        }
        return d;
    }
};

Mean BlockMean(const RgbaImage& image, int x0, int x1, int y0, int y1) {
    Mean mean;
    double count = 0.0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const std::size_t at = (static_cast<std::size_t>(y) * image.width + x) * 4;
            for (int c = 0; c < 3; ++c) {
                mean.rgb[c] += image.pixels[at + c];
            }
            count += 1.0;
        }
    }
    for (double& v : mean.rgb) {
        v /= std::max(count, 1.0);
    }
    return mean;
}

/// The screen column that a horizontal direction angle degrees to the right
/// of the view's centre lands in, for the harness's 60 degree vertical field
/// of view.
int ColumnAt(const RgbaImage& image, double angleDegrees) {
    const double aspect = static_cast<double>(image.width) / image.height;
    const double halfWidth = std::tan(30.0 * kPi / 180.0) * aspect;
    const double ndc = std::tan(angleDegrees * kPi / 180.0) / halfWidth;
    return static_cast<int>(std::lround((ndc * 0.5 + 0.5) * image.width - 0.5));
}

// The sun 8 degrees up at azimuth 60 (longitude measured from +x towards +z),
// 30 degrees right of a camera of yaw 0, which looks along +z. Nothing but
// the fog and the sky draws: no bloom, flare, vignette, dither, anti-aliasing
// or aerial perspective, and no fog height falloff, so the fog covers the
// whole sky at full strength (the default ground, 50 m away at most, lies
// below the horizon).
TEST(RenderTestFog, FogColourFollowsTheViewDirectionAndTheSkysHorizon) {
    ASSERT_TRUE(XvfbDisplay::Ensure());
    TempDir dir;
    const Json plain = {"r.taa 0",       "r.fxaa 0",   "r.bloom 0",   "r.lensflare 0",    "r.vignette 0",
                        "r.dither 0",    "r.aerial 0", "r.exposure 0", "r.fog.godrays 0", "r.fog.height 0",
                        "r.fog.density 1", "r.renderScale 1", "r.upscale 0"};
    struct View {
        const char* name;
        double yawDegrees;
        bool fog;
    };
    const View views[] = {{"sky", 0.0, false}, {"fog-yaw0", 0.0, true}, {"fog-yaw40", 40.0, true},
                          {"fog-yaw180", 180.0, true}};
    Json scenarios = Json::array();
    for (const View& view : views) {
        Json commands = plain;
        commands.push_back(view.fog ? "r.fog 1" : "r.fog 0");
        scenarios.push_back({{"name", view.name},
                             {"cameraPos", {0, 2, 0}},
                             {"cameraYaw", view.yawDegrees * kPi / 180.0},
                             {"cameraPitch", 0},
                             {"sunElevDeg", 8},
                             {"sunAzimDeg", 60},
                             {"warmupFrames", 2},
                             {"commands", commands}});
    }
    const Json config = {{"outputDir", (dir.Path() / "out").string()},
                         {"diffDir", (dir.Path() / "diffs").string()},
                         {"baselineDir", (dir.Path() / "baselines").string()},
                         {"scenarios", scenarios}};
    WriteTestFile(dir.Path() / "fog.json", config.dump(2));
    EngineInstall install;
    const ProcessResult r = install.Run({"--render-test=" + (dir.Path() / "fog.json").string()},
                                        {.workingDir = SourceDir(),
                                         .timeoutMs = kHarnessTimeoutMs,
                                         .extraEnv = {kValidationLayerEnv}});
    const std::string log = install.ReadLog();
    ASSERT_EQ(r.exitCode, 0) << log;
    ExpectValidationClean(log);

    const RgbaImage sky = LoadPng(dir.Path() / "out" / "sky.png");
    const RgbaImage ahead = LoadPng(dir.Path() / "out" / "fog-yaw0.png");
    const RgbaImage turned = LoadPng(dir.Path() / "out" / "fog-yaw40.png");
    const RgbaImage behind = LoadPng(dir.Path() / "out" / "fog-yaw180.png");
    for (const RgbaImage* image : {&sky, &ahead, &turned, &behind}) {
        ASSERT_EQ(image->width, sky.width);
        ASSERT_EQ(image->height, sky.height);
        ASSERT_GT(image->width, 0);
    }
    const int w = sky.width;
    const int h = sky.height;
    // Rows of the fog, away from the horizon (the middle row): every row of a
    // column has the same fog colour, the horizon's in that direction.
    const int y0 = h / 8;
    const int y1 = h * 3 / 8;

    // Facing the sun's side the fog is the bright horizon near the sun;
    // facing away it is the far side's dimmer one.
    const Mean towards = BlockMean(ahead, w / 2 - 8, w / 2 + 8, y0, y1);
    const Mean away = BlockMean(behind, w / 2 - 8, w / 2 + 8, y0, y1);
    EXPECT_GT(towards.Luma(), away.Luma() + 20.0)
        << "fog ahead (towards the sun) " << towards.Luma() << ", behind " << away.Luma();

    // Longitude 70 (10 degrees from the sun): 20 degrees right of the centre
    // at yaw 0, 20 degrees left of it at yaw 40. One direction, one colour.
    const int right = ColumnAt(ahead, 20.0);
    const int left = ColumnAt(turned, -20.0);
    const Mean seenAhead = BlockMean(ahead, right - 2, right + 3, y0, y1);
    const Mean seenTurned = BlockMean(turned, left - 2, left + 3, y0, y1);
    EXPECT_LE(seenAhead.MaxChannelDifference(seenTurned), 3.0)
        << "one direction, column " << right << " at yaw 0 (luma " << seenAhead.Luma() << ") and column " << left
        << " at yaw 40 (luma " << seenTurned.Luma() << ")";

    // Column by column the fog is the sky's colour where the sky meets the
    // ground (the two rows around the horizon): no column strays from it, so
    // the fog has no band of colour that the sky has not. Under the sun the
    // horizon is far brighter than on the other side, so a fog colour taken
    // from the wrong direction shows.
    double worst = 0.0;
    int worstColumn = 0;
    std::vector<Mean> fogColumns;
    std::vector<Mean> horizonColumns;
    for (int x = 0; x < w; ++x) {
        fogColumns.push_back(BlockMean(ahead, x, x + 1, y0, y1));
        horizonColumns.push_back(BlockMean(sky, x, x + 1, h / 2 - 1, h / 2 + 1));
        const double d = fogColumns.back().MaxChannelDifference(horizonColumns.back());
        if (d > worst) {
            worst = d;
            worstColumn = x;
        }
    }
    const int sunColumn = ColumnAt(ahead, 30.0);
    EXPECT_GT(horizonColumns[static_cast<std::size_t>(sunColumn)].Luma(), horizonColumns[0].Luma() + 40.0)
        << "the sky's horizon is not brighter under the sun than at the left edge";
    EXPECT_LE(worst, 6.0) << "column " << worstColumn << ": fog luma "
                          << fogColumns[static_cast<std::size_t>(worstColumn)].Luma() << ", sky horizon luma "
                          << horizonColumns[static_cast<std::size_t>(worstColumn)].Luma();
}

}  // namespace
}  // namespace kavo::test
