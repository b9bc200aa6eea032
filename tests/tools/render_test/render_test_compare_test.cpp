#include "engine/tools/render_test/render_test_compare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include <stb/stb_image.h>

#include "tests/common/temp_dir.h"

namespace kavo::test {
namespace {

using tools::CompareImages;
using tools::JudgeRegions;
using tools::RenderTestResult;

std::vector<std::uint8_t> Solid(std::uint32_t pixels, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                std::uint8_t a = 255) {
    std::vector<std::uint8_t> image;
    for (std::uint32_t i = 0; i < pixels; ++i) {
        image.insert(image.end(), {r, g, b, a});
    }
    return image;
}

TEST(RenderTestCompare, EqualImagesPassAndTheDiffIsTheCaptureAtAThird) {
    TempDir dir;
    const std::vector<std::uint8_t> image = Solid(4, 90, 31, 255);
    const RenderTestResult r = CompareImages("same", image, image, 2, 2, 8, 0.5f, dir / "d/same.diff.png");
    EXPECT_TRUE(r.passed);
    EXPECT_TRUE(r.captured);
    EXPECT_TRUE(r.hasBaseline);
    EXPECT_EQ(r.totalPixels, 4u);
    EXPECT_EQ(r.diffPixels, 0u);
    EXPECT_EQ(r.maxDelta, 0u);
    EXPECT_EQ(r.meanDelta, 0.0);
    EXPECT_TRUE(r.message.empty());
    int w = 0;
    int h = 0;
    int n = 0;
    stbi_uc* diff = stbi_load((dir / "d/same.diff.png").c_str(), &w, &h, &n, 4);
    ASSERT_NE(diff, nullptr);
    EXPECT_EQ(std::vector<std::uint8_t>(diff, diff + 16), Solid(4, 30, 10, 85));
    stbi_image_free(diff);
}

// A delta equal to the limit counts as equal; one above differs and shows
// magenta at four times its delta, saturating at 255.
TEST(RenderTestCompare, DeltaAtTheLimitAndAbove) {
    TempDir dir;
    const std::vector<std::uint8_t> base = Solid(3, 100, 100, 100);
    std::vector<std::uint8_t> current = base;
    current[0] = 108;   // pixel 0: delta 8 (at the limit)
    current[5] = 109;   // pixel 1: delta 9
    current[10] = 200;  // pixel 2: delta 100
    const RenderTestResult r = CompareImages("edge", current, base, 3, 1, 8, 100.0f, dir / "edge.png");
    EXPECT_EQ(r.diffPixels, 2u);
    EXPECT_EQ(r.maxDelta, 100u);
    EXPECT_DOUBLE_EQ(r.meanDelta, (8.0 + 9.0 + 100.0) / 3.0);
    EXPECT_TRUE(r.passed);
    int w = 0;
    int h = 0;
    int n = 0;
    stbi_uc* diff = stbi_load((dir / "edge.png").c_str(), &w, &h, &n, 4);
    ASSERT_NE(diff, nullptr);
    EXPECT_EQ(std::vector<std::uint8_t>(diff, diff + 12),
              (std::vector<std::uint8_t>{36, 33, 33, 255, 36, 0, 36, 255, 255, 0, 255, 255}));
    stbi_image_free(diff);
}

TEST(RenderTestCompare, FiftyOfTenThousandPassAndFiftyOneFail) {
    const std::vector<std::uint8_t> base = Solid(10000, 10, 10, 10);
    for (const std::uint32_t differing : {50u, 51u}) {
        std::vector<std::uint8_t> current = base;
        for (std::uint32_t i = 0; i < differing; ++i) {
            current[static_cast<std::size_t>(i) * 4 + 1] = 47;  // delta 37
        }
        const RenderTestResult r = CompareImages("share", current, base, 100, 100, 8, 0.5f, "");
        EXPECT_EQ(r.diffPixels, differing);
        EXPECT_EQ(r.passed, differing == 50u);
        EXPECT_EQ(r.message, differing == 50u ? "" : "0.510000% pixels differ (limit 0.500000%), max delta 37");
    }
}

TEST(RenderTestCompare, AlphaNeverCounts) {
    const RenderTestResult r = CompareImages("alpha", Solid(4, 1, 2, 3, 0), Solid(4, 1, 2, 3, 255), 2, 2, 0, 0.0f, "");
    EXPECT_TRUE(r.passed);
    EXPECT_EQ(r.maxDelta, 0u);
}

// Buffers that do not hold width x height pixels are refused before a byte
// is read; no diff image is written. Zero pixels compare as equal.
TEST(RenderTestCompare, SizesAreCheckedBeforeReading) {
    TempDir dir;
    struct Case {
        std::size_t current;
        std::size_t baseline;
        std::uint32_t width;
        std::uint32_t height;
        const char* message;
    };
    const std::vector<Case> cases = {
        {16, 12, 2, 2, "size mismatch: current=16 baseline=12"},
        {16, 16, 4, 4, "size mismatch: current=16 baseline=16 expected=64 (4x4)"},
        {16, 16, 65536, 65536, "size mismatch: current=16 baseline=16 expected=17179869184 (65536x65536)"},
    };
    for (const Case& c : cases) {
        const RenderTestResult r = CompareImages("size", std::vector<std::uint8_t>(c.current, 7),
                                                 std::vector<std::uint8_t>(c.baseline, 7), c.width, c.height, 8, 0.5f,
                                                 dir / "size.png");
        EXPECT_FALSE(r.passed) << c.message;
        EXPECT_EQ(r.message, c.message);
        EXPECT_FALSE(std::filesystem::exists(dir.Path() / "size.png"));
    }
    const RenderTestResult empty = CompareImages("empty", {}, {}, 0, 5, 8, 0.5f, dir / "empty.png");
    EXPECT_TRUE(empty.passed);
    EXPECT_EQ(empty.meanDelta, 0.0);
    EXPECT_FALSE(std::isnan(empty.meanDelta));
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "empty.png"));
}

// Sets the pixels of a width-wide image inside the rectangle to a colour.
void Paint(std::vector<std::uint8_t>& image, std::uint32_t width, std::uint32_t x0, std::uint32_t y0,
           std::uint32_t x1, std::uint32_t y1, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
    for (std::uint32_t y = y0; y < y1; ++y) {
        for (std::uint32_t x = x0; x < x1; ++x) {
            std::uint8_t* p = &image[(static_cast<std::size_t>(y) * width + x) * 4];
            p[0] = r;
            p[1] = g;
            p[2] = b;
            p[3] = a;
        }
    }
}

// A 64 x 48 picture is 4 x 3 regions of 16 x 16. A region differs above 2% of
// its 256 pixels: 5 pass, 6 fail, however the rest of the picture looks.
TEST(RenderTestCompare, RegionsJudgeWhatTheWholePictureShareLetsPass) {
    const std::vector<std::uint8_t> base = Solid(64 * 48, 100, 100, 100);
    struct Case {
        const char* name;
        std::vector<std::uint32_t> rect;  // x0, y0, x1, y1 of the changed pixels
        std::uint8_t alpha;               // the changed pixels' alpha (colour stays 109 when alpha-only)
        std::uint32_t maxDiffRegions;
        std::uint32_t diffRegions;
        bool passed;
    };
    const std::vector<Case> cases = {
        {"5 pixels in one region", {16, 16, 21, 17}, 255, 0, 0, true},
        {"6 pixels in one region", {16, 16, 22, 17}, 255, 0, 1, false},
        {"6 pixels across two regions", {13, 0, 19, 1}, 255, 0, 0, true},
        {"a block over four regions", {8, 8, 28, 28}, 255, 0, 4, false},
        {"four regions allowed", {8, 8, 28, 28}, 255, 4, 4, true},
        {"alpha only", {0, 0, 64, 48}, 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> current = base;
        if (c.alpha == 255) {
            Paint(current, 64, c.rect[0], c.rect[1], c.rect[2], c.rect[3], 109, 100, 100);
        } else {
            Paint(current, 64, c.rect[0], c.rect[1], c.rect[2], c.rect[3], 100, 100, 100, c.alpha);
        }
        // The whole-picture share alone passes every case.
        RenderTestResult r = CompareImages(c.name, current, base, 64, 48, 8, 100.0f, "");
        ASSERT_TRUE(r.passed) << c.name;
        JudgeRegions(r, current, base, 64, 48, 8, c.maxDiffRegions, 2.0f);
        EXPECT_EQ(r.diffRegions, c.diffRegions) << c.name;
        EXPECT_EQ(r.passed, c.passed) << c.name;
        EXPECT_EQ(r.message.empty(), c.passed) << c.name << ": " << r.message;
    }
}

// A 20 x 20 patch in a 1280 x 720 picture is 0.04% of it: far inside a 0.5%
// whole-picture limit, yet the regions it covers fail with a message that
// says where. A failing share keeps its own message in front.
TEST(RenderTestCompare, RegionFailureMessages) {
    const std::vector<std::uint8_t> base = Solid(1280 * 720, 200, 120, 40);
    std::vector<std::uint8_t> current = base;
    Paint(current, 1280, 633, 371, 653, 391, 55, 120, 40);  // delta 145 in 4 regions, 169 pixels of one
    RenderTestResult r = CompareImages("patch", current, base, 1280, 720, 8, 0.5f, "");
    ASSERT_TRUE(r.passed);
    JudgeRegions(r, current, base, 1280, 720, 8, 0, 2.0f);
    EXPECT_FALSE(r.passed);
    EXPECT_EQ(r.diffRegions, 4u);
    EXPECT_EQ(r.message,
              "4 of 3600 regions of 16x16 differ (limit 0, a region differs above 2.000000% of its pixels); worst at "
              "(640, 368) with 66.0%, max delta 145");

    RenderTestResult both = CompareImages("both", current, base, 1280, 720, 8, 0.0f, "");
    ASSERT_FALSE(both.passed);
    JudgeRegions(both, current, base, 1280, 720, 8, 3, 2.0f);
    EXPECT_EQ(both.message, "0.043403% pixels differ (limit 0.000000%), max delta 145; 4 of 3600 regions of 16x16 "
                            "differ (limit 3, a region differs above 2.000000% of its pixels); worst at (640, 368) "
                            "with 66.0%, max delta 145");

    // A size mismatch stays as CompareImages left it.
    RenderTestResult mismatch = CompareImages("size", Solid(2, 1, 1, 1), Solid(3, 1, 1, 1), 1, 2, 8, 0.5f, "");
    const std::string message = mismatch.message;
    JudgeRegions(mismatch, Solid(2, 1, 1, 1), Solid(3, 1, 1, 1), 1, 2, 8, 0, 2.0f);
    EXPECT_EQ(mismatch.message, message);
    EXPECT_EQ(mismatch.diffRegions, 0u);
}

}  // namespace
}  // namespace kavo::test
