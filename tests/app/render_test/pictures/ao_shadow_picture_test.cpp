// Checks of two stored pictures of the render suite, read from their
// baselines (the suite's own run proves the renderer draws them; these prove
// the baselines show what they are for):
// - the ray-traced AO view (rt_ao_viz) darkens the crate's foot, a right
//   angle between its face and the ground, to about half open, and leaves
//   an open face white;
// - the lighting scene's red cube (probes-on, probes-off) shows the ball's
//   shadow and penumbra as a gradient, not in flat runs of a shadow texel's
//   width with a step between each (comparisons made at texel centres only).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/image_compare.h"

namespace kavo::test {
namespace {

namespace fs = std::filesystem;

fs::path SourceRoot() {
    const char* root = std::getenv("KAVO_SOURCE_DIR");
    return fs::path(root != nullptr ? root : ".");
}

/// A rectangle of a 1280x720 capture: x0 y0 inclusive, x1 y1 exclusive.
struct Rect {
    int x0;
    int y0;
    int x1;
    int y1;
};

int Grey(const RgbaImage& image, int x, int y) {
    const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
    return (p[0] + p[1] + p[2]) / 3;
}

RgbaImage LoadBaseline(const fs::path& relative) {
    const RgbaImage image = LoadPng(SourceRoot() / relative);
    EXPECT_EQ(image.width, 1280) << relative;
    EXPECT_EQ(image.height, 720) << relative;
    return image;
}

// ---------------------------------------------------------------------------
// The AO view: grey = the share of the hemisphere that is open (255 open).

/// The crate's front face meets the ground along this band (the crate spans
/// about x 585..695; the band keeps clear of its corners).
constexpr Rect kCrateFootCrease{600, 415, 680, 445};
/// Open faces: the crate's top and open ground right of the objects.
constexpr Rect kOpenFaces[] = {{600, 318, 680, 336}, {820, 460, 900, 520}};

/// A right angle leaves half the cosine-weighted hemisphere open; a pixel
/// four render texels wide at the foot averages a little of the ground
/// beyond, so the darkest reaches a little above half.
constexpr double kCreaseDarkest = 0.55;
/// Along the foot, each column's darkest: the crease runs the whole width.
constexpr double kCreaseTypical = 0.60;
/// An open face sees the whole hemisphere.
constexpr double kOpenFaceMean = 0.95;

struct CreaseFigures {
    double darkest = 1.0;         // visibility of the darkest pixel of the band
    double medianColumn = 1.0;    // median over columns of each column's darkest
};

CreaseFigures MeasureCrease(const RgbaImage& view, const Rect& band) {
    CreaseFigures figures;
    std::vector<int> columnDarkest;
    int darkest = 255;
    for (int x = band.x0; x < band.x1; ++x) {
        int column = 255;
        for (int y = band.y0; y < band.y1; ++y) {
            column = std::min(column, Grey(view, x, y));
        }
        columnDarkest.push_back(column);
        darkest = std::min(darkest, column);
    }
    std::nth_element(columnDarkest.begin(), columnDarkest.begin() + columnDarkest.size() / 2, columnDarkest.end());
    figures.darkest = darkest / 255.0;
    figures.medianColumn = columnDarkest[columnDarkest.size() / 2] / 255.0;
    return figures;
}

double MeanVisibility(const RgbaImage& view, const Rect& rect) {
    double sum = 0.0;
    for (int y = rect.y0; y < rect.y1; ++y) {
        for (int x = rect.x0; x < rect.x1; ++x) {
            sum += Grey(view, x, y);
        }
    }
    return sum / ((rect.x1 - rect.x0) * (rect.y1 - rect.y0)) / 255.0;
}

TEST(AoShadowPictures, AoViewDarkensTheCratesFootToAboutHalfAndLeavesOpenFacesWhite) {
    const RgbaImage view = LoadBaseline("tests/render/baselines/rt_ao_viz.png");
    ASSERT_FALSE(view.pixels.empty());
    const CreaseFigures crease = MeasureCrease(view, kCrateFootCrease);
    EXPECT_LE(crease.darkest, kCreaseDarkest) << "the crate's foot is not darkened to about half open";
    EXPECT_LE(crease.medianColumn, kCreaseTypical) << "the crate's foot is darkened in places only";
    for (const Rect& open : kOpenFaces) {
        EXPECT_GE(MeanVisibility(view, open), kOpenFaceMean)
            << "open face at (" << open.x0 << ", " << open.y0 << ") is darkened";
    }
}

// ---------------------------------------------------------------------------
// The red cube's shadowed faces in the lighting scene.

/// The red cube's right face and the right part of its front face, where the
/// ball's shadow and penumbra fall (inside the cube's outline).
constexpr Rect kRedCubeShade{430, 345, 497, 480};

/// A flat run: 2 to 4 pixels within kFlatTolerance grey levels of the run's
/// first, with a step of at least kStairStep levels before and after it in
/// the same direction. A smooth gradient changes a level or two per pixel;
/// a penumbra filtered at texel centres only stays flat for a shadow
/// texel's width (about 3 pixels here) and then jumps by a ninth of the
/// light.
constexpr int kFlatTolerance = 1;
constexpr int kStairStep = 6;
constexpr int kShortestRun = 2;
constexpr int kLongestRun = 4;
/// Rows and columns together; a clean picture has none or one where the
/// ball's jagged outline in the map crosses a row.
constexpr int kMostStairRuns = 4;

struct Run {
    int length;
    int value;
};

std::vector<Run> RunsOf(const std::vector<int>& values) {
    std::vector<Run> runs;
    std::size_t start = 0;
    for (std::size_t i = 1; i <= values.size(); ++i) {
        if (i == values.size() || std::abs(values[i] - values[start]) > kFlatTolerance) {
            runs.push_back({static_cast<int>(i - start), values[start]});
            start = i;
        }
    }
    return runs;
}

int StairRuns(const std::vector<int>& values) {
    const std::vector<Run> runs = RunsOf(values);
    int count = 0;
    for (std::size_t k = 1; k + 1 < runs.size(); ++k) {
        const int before = runs[k].value - runs[k - 1].value;
        const int after = runs[k + 1].value - runs[k].value;
        const bool flat = runs[k].length >= kShortestRun && runs[k].length <= kLongestRun;
        if (flat && std::abs(before) >= kStairStep && std::abs(after) >= kStairStep && (before > 0) == (after > 0)) {
            ++count;
        }
    }
    return count;
}

int CountStairRuns(const RgbaImage& image, const Rect& rect) {
    int count = 0;
    for (int y = rect.y0; y < rect.y1; ++y) {
        std::vector<int> row;
        for (int x = rect.x0; x < rect.x1; ++x) {
            row.push_back(Grey(image, x, y));
        }
        count += StairRuns(row);
    }
    for (int x = rect.x0; x < rect.x1; ++x) {
        std::vector<int> column;
        for (int y = rect.y0; y < rect.y1; ++y) {
            column.push_back(Grey(image, x, y));
        }
        count += StairRuns(column);
    }
    return count;
}

TEST(AoShadowPictures, RedCubesShadowIsAGradientNotAStaircase) {
    for (const char* name : {"probes-on.png", "probes-off.png"}) {
        const RgbaImage image = LoadBaseline(fs::path("tests/render/lighting/baselines") / name);
        ASSERT_FALSE(image.pixels.empty()) << name;
        EXPECT_LE(CountStairRuns(image, kRedCubeShade), kMostStairRuns) << name << ": the penumbra is a staircase";
    }
}

// The measure itself: a ramp of 3-pixel runs with 10-level steps is a
// staircase, a ramp of 2 levels a pixel, a flat face and a single edge are not.
TEST(AoShadowPictures, StairMeasureTellsStepsFromGradients) {
    std::vector<int> stairs;
    std::vector<int> ramp;
    std::vector<int> edge;
    for (int i = 0; i < 30; ++i) {
        stairs.push_back(100 + 10 * (i / 3));
        ramp.push_back(100 + 2 * i);
        edge.push_back(i < 15 ? 100 : 160);
    }
    EXPECT_GE(StairRuns(stairs), 8);
    EXPECT_EQ(StairRuns(ramp), 0);
    EXPECT_EQ(StairRuns(edge), 0);
    EXPECT_EQ(StairRuns(std::vector<int>(30, 120)), 0);
}

}  // namespace
}  // namespace kavo::test
