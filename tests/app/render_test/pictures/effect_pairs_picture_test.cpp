// The stored baselines of effects that only a second picture can judge: the
// probe-volume and ray-traced GI beside the same view without them, the
// temporal upscaler beside the plain spatial reconstruction at the same
// render scale, and the terrain drawn through the runtime virtual texture
// beside the same terrain drawn from its splat map. Each check reads the
// PNGs the suite compares its captures with and renders nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/image_compare.h"

namespace kavo::test {
namespace {
// The test files are compiled in batches: a namespace of this file's own
// keeps its helpers from meeting another file's of the same name.
namespace effect_pairs {

namespace fs = std::filesystem;

fs::path Baseline(const std::string& name) {
    const char* source = std::getenv("KAVO_SOURCE_DIR");
    return fs::path(source != nullptr ? source : ".") / "tests/render/baselines" / (name + ".png");
}

/// Both baselines, read and of one size; fails the test otherwise.
void LoadPair(const std::string& on, const std::string& off, RgbaImage& a, RgbaImage& b) {
    a = LoadPng(Baseline(on));
    b = LoadPng(Baseline(off));
    ASSERT_GT(a.width, 0) << "no baseline " << on;
    ASSERT_GT(b.width, 0) << "no baseline " << off;
    ASSERT_EQ(a.width, b.width) << on << " / " << off;
    ASSERT_EQ(a.height, b.height) << on << " / " << off;
}

std::uint8_t Channel(const RgbaImage& image, std::size_t pixel, int c) {
    return image.pixels[pixel * 4 + static_cast<std::size_t>(c)];
}

/// Rec. 709 luma of a pixel's 8-bit values.
double Luma(const RgbaImage& image, std::size_t pixel) {
    return 0.2126 * Channel(image, pixel, 0) + 0.7152 * Channel(image, pixel, 1) + 0.0722 * Channel(image, pixel, 2);
}

/// The largest difference of a pixel's three channels.
int MaxChannelDelta(const RgbaImage& a, const RgbaImage& b, std::size_t pixel) {
    int delta = 0;
    for (int c = 0; c < 3; ++c) {
        delta = std::max(delta, std::abs(int{Channel(a, pixel, c)} - int{Channel(b, pixel, c)}));
    }
    return delta;
}

// --- Global illumination ---------------------------------------------------

// The GI views look over a white floor in sun at the white objects: the sky
// fills the top rows, the distant ground the band below them down to the
// floor's far edge, the floor and the objects the rest.
constexpr double kSkyBandBottom = 0.2;  // share of the height the sky band covers
constexpr double kFloorTop = 0.3;       // share of the height where the floor and the objects begin
constexpr double kLitBandTop = 0.75;    // share of the height where the lit floor's reference band starts
// A pixel of the effect-off picture this much darker than the lit floor is in
// shadow: a cast shadow or an object's face turned from the sun.
constexpr double kShadowDepth = 30.0;
// A pixel within this much of the lit floor is open, sunlit floor.
constexpr double kOpenFloorBand = 6.0;
// Light bounced off the sunlit floor lifts the shadowed pixels by at least
// this much on average (8-bit luma; the baselines: 26 with the probe volume,
// 24 with the per-pixel trace)...
constexpr double kMinShadowLift = 8.0;
// ...and at least this share of them by more than 8 levels (the baselines:
// half).
constexpr double kMinLiftedShare = 0.25;
// Open floor and sky keep their light: their mean change stays below these
// (the baselines: 0.4 to 0.7 on the floor, 0.02 in the sky).
constexpr double kMaxOpenFloorChange = 3.0;
constexpr double kMaxSkyChange = 1.0;

struct GiPairFigures {
    std::size_t shadowPixels = 0;
    double shadowLift = 0.0;    // mean luma on - off over the shadowed pixels
    double liftedShare = 0.0;   // share of them lifted by more than 8
    double openFloorChange = 0.0;  // mean |luma on - off| over the open floor
    double skyChange = 0.0;        // mean |luma on - off| over the sky band
};

GiPairFigures MeasureGiPair(const RgbaImage& on, const RgbaImage& off) {
    const auto width = static_cast<std::size_t>(off.width);
    const auto height = static_cast<std::size_t>(off.height);
    // The lit floor's level: the median luma of the bottom band.
    std::vector<double> floor;
    for (auto y = static_cast<std::size_t>(kLitBandTop * static_cast<double>(height)); y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            floor.push_back(Luma(off, y * width + x));
        }
    }
    std::nth_element(floor.begin(), floor.begin() + static_cast<std::ptrdiff_t>(floor.size() / 2), floor.end());
    const double lit = floor[floor.size() / 2];

    GiPairFigures figures;
    std::size_t lifted = 0;
    std::size_t open = 0;
    std::size_t sky = 0;
    const auto skyRows = static_cast<std::size_t>(kSkyBandBottom * static_cast<double>(height));
    const auto floorTop = static_cast<std::size_t>(kFloorTop * static_cast<double>(height));
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            const std::size_t pixel = y * width + x;
            const double before = Luma(off, pixel);
            const double change = Luma(on, pixel) - before;
            if (y < skyRows) {
                figures.skyChange += std::fabs(change);
                ++sky;
            } else if (y < floorTop) {
                continue;
            } else if (before < lit - kShadowDepth) {
                figures.shadowLift += change;
                lifted += change > 8.0 ? 1 : 0;
                ++figures.shadowPixels;
            } else if (std::fabs(before - lit) <= kOpenFloorBand) {
                figures.openFloorChange += std::fabs(change);
                ++open;
            }
        }
    }
    const auto mean = [](double sum, std::size_t n) { return n > 0 ? sum / static_cast<double>(n) : 0.0; };
    figures.shadowLift = mean(figures.shadowLift, figures.shadowPixels);
    figures.liftedShare = mean(static_cast<double>(lifted), figures.shadowPixels);
    figures.openFloorChange = mean(figures.openFloorChange, open);
    figures.skyChange = mean(figures.skyChange, sky);
    return figures;
}

/// Bounce light lifts what the sun does not reach (the floor's cast shadows,
/// the faces turned from the sun) and leaves the sunlit floor and the sky as
/// they were: the effect is there, and only where it acts.
void ExpectBounceLightLiftsTheShadowsOnly(const std::string& onName, const std::string& offName) {
    RgbaImage on;
    RgbaImage off;
    LoadPair(onName, offName, on, off);
    if (::testing::Test::HasFatalFailure()) {
        return;
    }
    const GiPairFigures f = MeasureGiPair(on, off);
    const std::string figures = onName + " over " + offName + ": " + std::to_string(f.shadowPixels) +
                                " shadowed pixels, mean lift " + std::to_string(f.shadowLift) + ", lifted share " +
                                std::to_string(f.liftedShare) + ", open floor change " +
                                std::to_string(f.openFloorChange) + ", sky change " + std::to_string(f.skyChange);
    ASSERT_GT(f.shadowPixels, static_cast<std::size_t>(on.width) * static_cast<std::size_t>(on.height) / 200)
        << figures;
    EXPECT_GE(f.shadowLift, kMinShadowLift) << figures;
    EXPECT_GE(f.liftedShare, kMinLiftedShare) << figures;
    EXPECT_LE(f.openFloorChange, kMaxOpenFloorChange) << figures;
    EXPECT_LE(f.skyChange, kMaxSkyChange) << figures;
}

TEST(EffectPairGiPictures, ProbeVolumeLiftsTheShadowsOnly) {
    ExpectBounceLightLiftsTheShadowsOnly("ddgi", "ddgi-off");
}

TEST(EffectPairGiPictures, RayTracedGiLiftsTheShadowsOnly) {
    ExpectBounceLightLiftsTheShadowsOnly("rt_gi", "rt_gi-off");
}

// --- Temporal upscaler -----------------------------------------------------

/// Mean absolute difference over every channel of every pixel.
double MeanAbsoluteDifference(const RgbaImage& a, const RgbaImage& b) {
    double sum = 0.0;
    const std::size_t pixels = static_cast<std::size_t>(a.width) * static_cast<std::size_t>(a.height);
    for (std::size_t pixel = 0; pixel < pixels; ++pixel) {
        for (int c = 0; c < 3; ++c) {
            sum += std::abs(int{Channel(a, pixel, c)} - int{Channel(b, pixel, c)});
        }
    }
    return sum / static_cast<double>(pixels * 3);
}

// The upscaler gathers the jittered render-size samples at their places in
// the display image: at a quarter of the render size its picture lies closer
// to the same view drawn at full size (scale-restored) than the spatial
// reconstruction's does, by at least this share of the latter's distance
// (the baselines: 0.48 against 0.60, 20 %; identical pictures give 0).
constexpr double kMinUpscaleGain = 0.15;
// ...and the two pictures differ in at least this share of pixels by more
// than 8 levels (the baselines: 1.0 %).
constexpr double kMinUpscaleChangedShare = 0.007;

TEST(EffectPairUpscalePictures, TemporalUpscalerComesCloserToFullSize) {
    RgbaImage on;
    RgbaImage off;
    LoadPair("upscale-on", "upscale-off", on, off);
    if (::testing::Test::HasFatalFailure()) {
        return;
    }
    const RgbaImage full = LoadPng(Baseline("scale-restored"));
    ASSERT_EQ(full.width, on.width);
    ASSERT_EQ(full.height, on.height);
    const double upscaled = MeanAbsoluteDifference(on, full);
    const double spatial = MeanAbsoluteDifference(off, full);
    std::size_t changed = 0;
    const std::size_t pixels = static_cast<std::size_t>(on.width) * static_cast<std::size_t>(on.height);
    for (std::size_t pixel = 0; pixel < pixels; ++pixel) {
        changed += MaxChannelDelta(on, off, pixel) > 8 ? 1 : 0;
    }
    const double changedShare = static_cast<double>(changed) / static_cast<double>(pixels);
    const std::string figures = "distance to full size: upscaled " + std::to_string(upscaled) + ", spatial " +
                                std::to_string(spatial) + "; pixels changed " + std::to_string(changedShare);
    EXPECT_LE(upscaled, (1.0 - kMinUpscaleGain) * spatial) << figures;
    EXPECT_GE(changedShare, kMinUpscaleChangedShare) << figures;
}

// --- Terrain through the runtime virtual texture ----------------------------

// The virtual texture holds the terrain material, so from the same view it
// shows the splat-map terrain's picture: at most this share of pixels differ
// by more than 8 levels (the atlas's 8-bit albedo; the baselines: 0.2 %).
constexpr double kMaxRvtChangedShare = 0.02;
// Debug colours the material has none of: magenta (red and blue both well
// above green) and teal (green and blue both well above red).
constexpr int kHueMargin = 30;
constexpr double kMaxDebugHueShare = 0.001;

TEST(EffectPairTerrainPictures, VirtualTextureShowsTheSplatMaterial) {
    RgbaImage rvt;
    RgbaImage splat;
    LoadPair("terrain-rvt", "terrain-splat", rvt, splat);
    if (::testing::Test::HasFatalFailure()) {
        return;
    }
    const std::size_t pixels = static_cast<std::size_t>(rvt.width) * static_cast<std::size_t>(rvt.height);
    std::size_t changed = 0;
    std::size_t magenta = 0;
    std::size_t teal = 0;
    for (std::size_t pixel = 0; pixel < pixels; ++pixel) {
        changed += MaxChannelDelta(rvt, splat, pixel) > 8 ? 1 : 0;
        const int r = Channel(rvt, pixel, 0);
        const int g = Channel(rvt, pixel, 1);
        const int b = Channel(rvt, pixel, 2);
        magenta += r > g + kHueMargin && b > g + kHueMargin ? 1 : 0;
        teal += g > r + kHueMargin && b > r + kHueMargin ? 1 : 0;
    }
    const auto share = [pixels](std::size_t n) { return static_cast<double>(n) / static_cast<double>(pixels); };
    const std::string figures = "changed " + std::to_string(share(changed)) + ", magenta " +
                                std::to_string(share(magenta)) + ", teal " + std::to_string(share(teal));
    EXPECT_LE(share(changed), kMaxRvtChangedShare) << figures;
    EXPECT_LE(share(magenta), kMaxDebugHueShare) << figures;
    EXPECT_LE(share(teal), kMaxDebugHueShare) << figures;
}

}  // namespace effect_pairs
}  // namespace
}  // namespace kavo::test
