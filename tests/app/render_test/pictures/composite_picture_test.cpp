// Checks on the stored baselines of the composite's sun scenarios: the face
// of the crate backlit by the sun is even (no bands from the lens-flare
// streak), the god rays cut shafts into the haze beside the tree, and the
// tree crown against the low sun's sky has no echoes of its outline beside
// it. They render nothing: the suite's harness run proves the render matches
// these pictures; these prove the pictures are right.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "tests/common/image_compare.h"

// Its own namespace: the suite compiles test files together in batches.
namespace kavo::test::composite_pictures {
namespace {

std::filesystem::path Baseline(const char* name) {
    return std::filesystem::path(std::getenv("KAVO_SOURCE_DIR")) / "tests/render/baselines" / name;
}

/// A rectangle of a picture, pixels, x0 y0 inclusive and x1 y1 exclusive.
struct Box {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
};

/// The picture's grey levels (luma 0.299, 0.587, 0.114), rows top first.
struct Grey {
    int width = 0;
    int height = 0;
    std::vector<double> levels;

    double At(int x, int y) const { return levels[static_cast<std::size_t>(y) * width + x]; }
};

Grey ToGrey(const RgbaImage& image) {
    Grey grey{image.width, image.height, {}};
    grey.levels.resize(static_cast<std::size_t>(image.width) * image.height);
    for (std::size_t i = 0; i < grey.levels.size(); ++i) {
        const std::uint8_t* p = &image.pixels[i * 4];
        grey.levels[i] = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
    }
    return grey;
}

Grey LoadGrey(const char* name) {
    const RgbaImage image = LoadPng(Baseline(name));
    EXPECT_EQ(image.width, 1280) << name;
    EXPECT_EQ(image.height, 720) << name;
    return ToGrey(image);
}

/// The largest difference between horizontal neighbours inside the box.
double LargestHorizontalStep(const Grey& grey, Box box) {
    double largest = 0.0;
    for (int y = box.y0; y < box.y1; ++y) {
        for (int x = box.x0 + 1; x < box.x1; ++x) {
            largest = std::max(largest, std::abs(grey.At(x, y) - grey.At(x - 1, y)));
        }
    }
    return largest;
}

/// The mean difference between horizontal neighbours inside the box: a
/// high-pass measure, small over a smooth sky, larger where copies of an
/// outline lie.
double MeanHorizontalStep(const Grey& grey, Box box) {
    double sum = 0.0;
    int count = 0;
    for (int y = box.y0; y < box.y1; ++y) {
        for (int x = box.x0 + 1; x < box.x1; ++x) {
            sum += std::abs(grey.At(x, y) - grey.At(x - 1, y));
            ++count;
        }
    }
    return sum / count;
}

/// The mean of a - b inside the box.
double MeanLift(const Grey& a, const Grey& b, Box box) {
    double sum = 0.0;
    int count = 0;
    for (int y = box.y0; y < box.y1; ++y) {
        for (int x = box.x0; x < box.x1; ++x) {
            sum += a.At(x, y) - b.At(x, y);
            ++count;
        }
    }
    return sum / count;
}

// The big crate's face, backlit by the sun ahead (inside its edges).
constexpr Box kBacklitFace{590, 400, 690, 505};
// An even face: no two neighbours along a row differ by more than this.
constexpr double kMaxFaceStep = 2.0;

TEST(CompositePictures, BacklitCrateFaceIsEven) {
    for (const char* name : {"godrays-sun-ahead.png", "lensflare-strong.png"}) {
        const Grey grey = LoadGrey(name);
        EXPECT_LE(LargestHorizontalStep(grey, kBacklitFace), kMaxFaceStep) << name;
    }
}

// The haze left of the tree crown, whose line to the sun crosses the crown,
// and the open haze mirrored about the sun on the other side.
constexpr Box kShadedHaze{250, 285, 350, 315};
constexpr Box kOpenHaze{930, 285, 1030, 315};
// The god rays lift the open haze by at least this much over the picture
// without them, and the shaded haze by at least kMinShaftDepth less.
constexpr double kMinOpenLift = 4.0;
constexpr double kMinShaftDepth = 6.0;

TEST(CompositePictures, GodRaysCutShaftsBesideTheTree) {
    // The same view with god rays off (its stronger flare streak only runs
    // along the sun's own rows, away from both boxes).
    const Grey rays = LoadGrey("godrays-sun-ahead.png");
    const Grey without = LoadGrey("lensflare-strong.png");
    const double open = MeanLift(rays, without, kOpenHaze);
    const double shaded = MeanLift(rays, without, kShadedHaze);
    EXPECT_GE(open, kMinOpenLift);
    EXPECT_GE(open - shaded, kMinShaftDepth) << "open haze lifted " << open << ", shaded haze " << shaded;
}

// The low sun's sky right beside the tree crown and open sky in the same
// rows, away from everything.
constexpr Box kBesideCrown{522, 150, 562, 195};
constexpr Box kOpenSky{700, 150, 740, 195};
// Beside the crown the sky is as smooth as open sky, up to this factor (the
// crown's own glow fades there).
constexpr double kMaxEchoRatio = 1.5;

TEST(CompositePictures, CrownHasNoEchoesAgainstTheLowSunSky) {
    const Grey grey = LoadGrey("low-sun.png");
    const double beside = MeanHorizontalStep(grey, kBesideCrown);
    const double open = MeanHorizontalStep(grey, kOpenSky);
    EXPECT_LE(beside, kMaxEchoRatio * open) << "beside the crown " << beside << ", open sky " << open;
}

}  // namespace
}  // namespace kavo::test::composite_pictures
