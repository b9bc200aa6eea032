// The stored screen-probe pictures are right, not only unchanged: the probe
// views (one flat colour per probe tile, and its upsample) hold no black or
// blown-white tile, and an open floor shows no tile-to-tile grain; the
// scene with the probes' indirect light is lighter in the big crate's
// shadow than the same view without it. Reads the baselines only; the
// suite's own run proves the engine still draws them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/rhi/private/screen_probes/screen_probe_grid.h"
#include "tests/common/image_compare.h"

// A namespace of its own: the test sources are compiled in batches, where
// helpers of the same name in other files' unnamed namespaces would meet.
namespace kavo::test::screen_probe_pictures {
namespace {

// Tile means (Rec. 709 luma, grey levels) darker or brighter than these are
// a probe with no light or with an overflowing one: the lit scene's darkest
// probe (under the sphere) sits near 110, its brightest near 220.
constexpr double kBlackTile = 16.0;
constexpr double kBlownTile = 240.0;
// A tile among even neighbours (their means within this of each other)
// differs from their median by less than kOutlierStep.
constexpr double kEvenNeighbours = 12.0;
constexpr double kOutlierStep = 40.0;
// The open floor's grain: the RMS difference between a tile and the mean of
// its eight neighbours (a smooth gradient cancels). The grain of eight
// independent rays a probe once was 3 to 6.5 grey levels.
constexpr double kMaxFloorGrain = 1.0;
// The crate's shadow must gain at least this much luma from bounce light,
// and no channel may lose more than kChannelSlack.
constexpr double kMinShadowLift = 10.0;
constexpr double kChannelSlack = 2.0;

std::filesystem::path Baseline(const std::string& name) {
    const char* source = std::getenv("KAVO_SOURCE_DIR");
    return std::filesystem::path(source != nullptr ? source : ".") / "tests/render/baselines" / (name + ".png");
}

double Luma(const RgbaImage& image, int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * image.width + x) * 4;
    return 0.2126 * image.pixels[i] + 0.7152 * image.pixels[i + 1] + 0.0722 * image.pixels[i + 2];
}

/// Mean luma of every whole probe tile, row by row.
struct TileMeans {
    int width = 0;
    int height = 0;
    std::vector<double> mean;
    [[nodiscard]] double At(int x, int y) const { return mean[static_cast<std::size_t>(y) * width + x]; }
};

TileMeans MeansOfProbeTiles(const RgbaImage& image) {
    TileMeans tiles;
    const std::optional<rhi::ScreenProbeGrid> grid = rhi::ScreenProbeGridFor(image.width, image.height);
    if (!grid) {
        return tiles;
    }
    const int tile = static_cast<int>(rhi::kScreenProbeTile);
    // Whole tiles only: a partial last row or column is not one probe's.
    tiles.width = std::min(static_cast<int>(grid->width), image.width / tile);
    tiles.height = std::min(static_cast<int>(grid->height), image.height / tile);
    tiles.mean.assign(static_cast<std::size_t>(tiles.width) * tiles.height, 0.0);
    for (int ty = 0; ty < tiles.height; ++ty) {
        for (int tx = 0; tx < tiles.width; ++tx) {
            double sum = 0.0;
            for (int y = ty * tile; y < (ty + 1) * tile; ++y) {
                for (int x = tx * tile; x < (tx + 1) * tile; ++x) {
                    sum += Luma(image, x, y);
                }
            }
            tiles.mean[static_cast<std::size_t>(ty) * tiles.width + tx] = sum / (tile * tile);
        }
    }
    return tiles;
}

std::vector<double> Neighbours(const TileMeans& tiles, int x, int y) {
    std::vector<double> around;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            if (dx != 0 || dy != 0) {
                around.push_back(tiles.At(x + dx, y + dy));
            }
        }
    }
    return around;
}

/// Tiles that are black or blown, or stand out among even neighbours.
std::vector<std::string> OutlierTiles(const TileMeans& tiles) {
    std::vector<std::string> found;
    for (int y = 0; y < tiles.height; ++y) {
        for (int x = 0; x < tiles.width; ++x) {
            const double m = tiles.At(x, y);
            bool outlier = m < kBlackTile || m > kBlownTile;
            if (!outlier && x > 0 && y > 0 && x + 1 < tiles.width && y + 1 < tiles.height) {
                std::vector<double> around = Neighbours(tiles, x, y);
                std::sort(around.begin(), around.end());
                const double median = 0.5 * (around[3] + around[4]);
                outlier = around.back() - around.front() <= kEvenNeighbours && std::abs(m - median) >= kOutlierStep;
            }
            if (outlier) {
                found.push_back("(" + std::to_string(x) + ", " + std::to_string(y) + ") " +
                                std::to_string(static_cast<int>(std::lround(m))));
            }
        }
    }
    return found;
}

/// The RMS of tile minus the mean of its neighbours over the open floor in
/// front of the objects: the lower third of the view.
double FloorGrain(const TileMeans& tiles) {
    double sum = 0.0;
    int count = 0;
    for (int y = tiles.height * 2 / 3; y + 1 < tiles.height; ++y) {
        for (int x = 1; x + 1 < tiles.width; ++x) {
            const std::vector<double> around = Neighbours(tiles, x, y);
            double mean = 0.0;
            for (const double v : around) {
                mean += v / static_cast<double>(around.size());
            }
            const double d = tiles.At(x, y) - mean;
            sum += d * d;
            ++count;
        }
    }
    return count > 0 ? std::sqrt(sum / count) : 1e9;
}

const char* const kProbeViews[] = {"aurora-viz-probes", "aurora-viz-upsample"};

TEST(ScreenProbePictures, ProbeViewsHaveNoBlackBlownOrOutlierTiles) {
    for (const char* view : kProbeViews) {
        const RgbaImage image = LoadPng(Baseline(view));
        ASSERT_GT(image.width, 0) << view;
        const TileMeans tiles = MeansOfProbeTiles(image);
        ASSERT_GT(tiles.width, 2) << view;
        const std::vector<std::string> outliers = OutlierTiles(tiles);
        std::string list;
        for (const std::string& tile : outliers) {
            list += " " + tile;
        }
        EXPECT_TRUE(outliers.empty()) << view << ": outlier tiles (x, y) mean:" << list;
    }
}

TEST(ScreenProbePictures, OpenFloorHasNoTileGrain) {
    for (const char* view : kProbeViews) {
        const RgbaImage image = LoadPng(Baseline(view));
        ASSERT_GT(image.width, 0) << view;
        const TileMeans tiles = MeansOfProbeTiles(image);
        ASSERT_GT(tiles.height, 3) << view;
        EXPECT_LT(FloorGrain(tiles), kMaxFloorGrain) << view << ": grey levels of tile-to-tile grain on the floor";
    }
}

struct RegionMean {
    double rgb[3] = {0.0, 0.0, 0.0};
    double luma = 0.0;
    int pixels = 0;
};

/// The mean colour of `on` and `off` over the pixels `off` shows in shadow
/// inside the box: darker than the open floor's luma by `depth` or more.
std::pair<RegionMean, RegionMean> ShadowMeans(const RgbaImage& on, const RgbaImage& off, int x0, int y0, int x1, int y1,
                                              double floorLuma, double depth) {
    RegionMean a;
    RegionMean b;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            if (Luma(off, x, y) > floorLuma - depth) {
                continue;
            }
            const std::size_t i = (static_cast<std::size_t>(y) * off.width + x) * 4;
            for (int c = 0; c < 3; ++c) {
                a.rgb[c] += on.pixels[i + c];
                b.rgb[c] += off.pixels[i + c];
            }
            a.luma += Luma(on, x, y);
            b.luma += Luma(off, x, y);
            ++a.pixels;
            ++b.pixels;
        }
    }
    for (RegionMean* m : {&a, &b}) {
        if (m->pixels > 0) {
            for (double& c : m->rgb) {
                c /= m->pixels;
            }
            m->luma /= m->pixels;
        }
    }
    return {a, b};
}

double MeanLuma(const RgbaImage& image, int x0, int y0, int x1, int y1) {
    double sum = 0.0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            sum += Luma(image, x, y);
        }
    }
    return sum / ((x1 - x0) * (y1 - y0));
}

// aurora-defaults is the same camera, sun and settings with the probes'
// indirect light off. Bounce light (at intensity 2) lifts the big crate's
// cast shadow and darkens nothing.
TEST(ScreenProbePictures, IndirectLightLiftsTheShadowUnderTheBigCrate) {
    const RgbaImage on = LoadPng(Baseline("aurora-indirect"));
    const RgbaImage off = LoadPng(Baseline("aurora-defaults"));
    ASSERT_EQ(on.width, 1280);
    ASSERT_EQ(on.height, 720);
    ASSERT_EQ(off.width, on.width);
    ASSERT_EQ(off.height, on.height);
    // The open floor in front of the objects, and the crate's shadow on the
    // floor to its left (the pixels the off picture shows 30 levels darker).
    const double floorOff = MeanLuma(off, 200, 550, 400, 650);
    const double floorOn = MeanLuma(on, 200, 550, 400, 650);
    EXPECT_GE(floorOn, floorOff - kChannelSlack) << "the open floor darkened by the indirect light";
    const auto [shadowOn, shadowOff] = ShadowMeans(on, off, 505, 370, 595, 430, floorOff, 30.0);
    ASSERT_GT(shadowOff.pixels, 1000) << "no shadow beside the big crate in aurora-defaults";
    EXPECT_GE(shadowOn.luma - shadowOff.luma, kMinShadowLift)
        << "shadow luma " << shadowOff.luma << " without indirect light, " << shadowOn.luma << " with it";
    for (int c = 0; c < 3; ++c) {
        EXPECT_GE(shadowOn.rgb[c], shadowOff.rgb[c] - kChannelSlack)
            << "channel " << c << " of the shadow: " << shadowOff.rgb[c] << " off, " << shadowOn.rgb[c] << " on";
    }
}

}  // namespace
}  // namespace kavo::test::screen_probe_pictures
