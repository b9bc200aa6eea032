// Checks on the stored baselines of the traced scenarios (path tracer and
// ray-traced reflections): no specks repeating along a row at the spacing of
// a tile or a sparse tap row, no blown blobs in the mirror, no ghost copies of
// the tree crown in the sky and no tinted band across the area light's rows.
// The render suite proves each render matches its baseline; these prove the
// baseline itself is right.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/image_compare.h"

namespace kavo::test {
namespace {

RgbaImage TracedBaseline(const std::string& name) {
    const char* root = std::getenv("KAVO_SOURCE_DIR");
    return LoadPng(std::filesystem::path(root == nullptr ? "." : root) / "tests/render/baselines" / (name + ".png"));
}

double TracedChannel(const RgbaImage& image, int x, int y, int c) {
    return image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4 + c];
}

double TracedLuma(const RgbaImage& image, int x, int y) {
    return 0.2126 * TracedChannel(image, x, y, 0) + 0.7152 * TracedChannel(image, x, y, 1) + 0.0722 * TracedChannel(image, x, y, 2);
}

// The sun's yellow in a pixel: the mean of red and green above blue.
double TracedYellowness(const RgbaImage& image, int x, int y) {
    return 0.5 * (TracedChannel(image, x, y, 0) + TracedChannel(image, x, y, 1)) - TracedChannel(image, x, y, 2);
}

struct TracedSpeckRow {
    int run = 0;  // consecutive specks at the period
    int period = 0;
    int x = 0;  // where the run ends
    int y = 0;
};

// The longest run of specks along any row at a spacing of 8, 16 or 32 pixels
// (one pixel either way, as an upscaled picture does not keep the exact
// spacing). A speck is a pixel brighter by kLift than the mean of the rows
// kRows above and below it and than both pixels half a period beside it.
TracedSpeckRow LongestTracedSpeckRow(const RgbaImage& image) {
    constexpr double kLift = 12.0;
    constexpr int kRows = 6;
    TracedSpeckRow best;
    std::vector<char> speck(static_cast<std::size_t>(image.width));
    for (const int period : {8, 16, 32}) {
        const int half = period / 2;
        for (int y = kRows; y < image.height - kRows; ++y) {
            std::fill(speck.begin(), speck.end(), 0);
            for (int x = half; x < image.width - half; ++x) {
                const double l = TracedLuma(image, x, y);
                const double rows = 0.5 * (TracedLuma(image, x, y - kRows) + TracedLuma(image, x, y + kRows));
                const double beside = std::max(TracedLuma(image, x - half, y), TracedLuma(image, x + half, y));
                if (l - rows > kLift && l - beside > kLift) {
                    for (int dx = -1; dx <= 1; ++dx) {
                        speck[static_cast<std::size_t>(std::clamp(x + dx, 0, image.width - 1))] = 1;
                    }
                }
            }
            for (int start = 0; start < period; ++start) {
                int run = 0;
                for (int x = start; x < image.width; x += period) {
                    run = speck[static_cast<std::size_t>(x)] != 0 ? run + 1 : 0;
                    if (run > best.run) {
                        best = {run, period, x, y};
                    }
                }
            }
        }
    }
    return best;
}

TEST(TracedPictures, NoRowOfSpecksAtATileSpacing) {
    // Three in a row happen by chance in the path tracer's grain; the
    // faults made rows of 4 (the mirror's) to 11 (the fog's).
    constexpr int kMaxRun = 3;
    for (const char* name : {"pt_materials", "rt_reflections", "pt_lights"}) {
        const RgbaImage image = TracedBaseline(name);
        ASSERT_GT(image.width, 0) << name;
        const TracedSpeckRow row = LongestTracedSpeckRow(image);
        EXPECT_LE(row.run, kMaxRun) << name << ": " << row.run << " specks " << row.period << " px apart on row "
                                    << row.y << " up to x " << row.x;
    }
}

TEST(TracedPictures, TheFogRowsOfTheMaterialsPictureAreNoYellowerThanTheAir) {
    // Rows 165 (the air beside the crown) and 433 (the floor right of the
    // bush), in stretches clear of the objects, against the median of the
    // rows 8 to 14 above.
    struct Stretch {
        int y;
        int x0;
        int x1;
    };
    constexpr std::array<Stretch, 3> kStretches = {{{165, 300, 372}, {165, 520, 640}, {433, 790, 930}}};
    constexpr double kMaxExcess = 30.0;
    const RgbaImage image = TracedBaseline("pt_materials");
    ASSERT_GT(image.width, 0);
    for (const Stretch& s : kStretches) {
        double most = -1e9;
        for (int y = s.y - 2; y <= s.y + 2; ++y) {
            for (int x = s.x0; x < s.x1; ++x) {
                most = std::max(most, TracedYellowness(image, x, y));
            }
        }
        std::vector<double> above;
        for (int y = s.y - 14; y < s.y - 8; ++y) {
            for (int x = s.x0; x < s.x1; ++x) {
                above.push_back(TracedYellowness(image, x, y));
            }
        }
        std::nth_element(above.begin(), above.begin() + static_cast<std::ptrdiff_t>(above.size() / 2), above.end());
        const double background = above[above.size() / 2];
        EXPECT_LE(most - background, kMaxExcess) << "row " << s.y << " x " << s.x0 << ".." << s.x1;
    }
}

TEST(TracedPictures, TheMirrorHasNoBlownBlobs) {
    // The floor's reflection of the objects (rows 380-560): a glossy face
    // catching the sun may reach white in a pixel or two, not in a blob.
    constexpr double kWhite = 250.0;
    constexpr double kMaxShare = 0.005;
    const RgbaImage image = TracedBaseline("rt_reflections");
    ASSERT_GT(image.width, 0);
    int blown = 0;
    int total = 0;
    for (int y = 380; y < 560; ++y) {
        for (int x = 360; x < 860; ++x) {
            blown += TracedLuma(image, x, y) >= kWhite ? 1 : 0;
            ++total;
        }
    }
    EXPECT_LE(static_cast<double>(blown) / total, kMaxShare) << blown << " of " << total << " pixels blown";
}

// The spread of a region's luminance along its rows (each row's own mean
// taken out, so the sky's vertical gradient does not count).
double TracedRowSpread(const RgbaImage& image, int x0, int x1, int y0, int y1) {
    double sum = 0.0;
    int count = 0;
    for (int y = y0; y < y1; ++y) {
        double mean = 0.0;
        for (int x = x0; x < x1; ++x) {
            mean += TracedLuma(image, x, y);
        }
        mean /= (x1 - x0);
        for (int x = x0; x < x1; ++x) {
            const double d = TracedLuma(image, x, y) - mean;
            sum += d * d;
            ++count;
        }
    }
    return std::sqrt(sum / count);
}

TEST(TracedPictures, TheLightsPictureHasNoGhostOfTheCrownInTheSky) {
    // The sky right of the crown (x 520-640) is as even as open sky further
    // right (x 1000-1150), rows 150-195.
    const RgbaImage image = TracedBaseline("pt_lights");
    ASSERT_GT(image.width, 0);
    const double byCrown = TracedRowSpread(image, 520, 640, 150, 195);
    const double open = TracedRowSpread(image, 1000, 1150, 150, 195);
    EXPECT_LE(byCrown, 2.0 * open + 1.0) << "sky by the crown " << byCrown << ", open sky " << open;
}

// The denoiser keeps the big crate's top apart from the floor behind it
// (they face the same way, so only depth tells them apart): the floor just
// above the crate's back edge (rows 300-313, x 600-680) stays at the floor's
// level further up (rows 280-286), as the undenoised picture has it (+6),
// instead of a ramp of the crate's top brightness bled upwards (+14).
TEST(TracedPictures, TheLightsPictureKeepsTheCratesTopOffTheFloorBehindIt) {
    constexpr double kMaxBleed = 9.0;
    const RgbaImage image = TracedBaseline("pt_lights");
    ASSERT_GT(image.width, 0);
    const auto mean = [&image](int y0, int y1) {
        double sum = 0.0;
        int count = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = 600; x < 680; ++x) {
                sum += TracedLuma(image, x, y);
                ++count;
            }
        }
        return sum / count;
    };
    const double nearEdge = mean(300, 314);
    const double floor = mean(280, 287);
    EXPECT_LE(nearEdge - floor, kMaxBleed) << "floor by the crate's edge " << nearEdge << ", further up " << floor;
}

TEST(TracedPictures, TheLightsPictureHasNoBandAcrossTheAreaLightRows) {
    // Right of the area light (x 860-1100) the floor's blue over red in the
    // light's rows (305-365) is what the rows above (270-295) and below
    // (385-410) have between them: the floor's own gradient, no tint.
    constexpr double kMaxTint = 2.0;
    const RgbaImage image = TracedBaseline("pt_lights");
    ASSERT_GT(image.width, 0);
    const auto blueOverRed = [&image](int y0, int y1) {
        double sum = 0.0;
        int count = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = 860; x < 1100; ++x) {
                sum += TracedChannel(image, x, y, 2) - TracedChannel(image, x, y, 0);
                ++count;
            }
        }
        return sum / count;
    };
    const double band = blueOverRed(305, 365);
    const double around = 0.5 * (blueOverRed(270, 295) + blueOverRed(385, 410));
    EXPECT_LE(band - around, kMaxTint) << "blue over red " << band << " in the light's rows, " << around
                                       << " around them";
}

}  // namespace
}  // namespace kavo::test
