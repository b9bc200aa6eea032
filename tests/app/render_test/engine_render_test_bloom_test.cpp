// The render suite's bloom check on the stored bloom pair and on broken
// versions of it: the stored pair shows a glow around its bright areas and
// nowhere else, while a bloom that adds nothing, a uniform wash and a glow
// moved away from its sources each fail it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/common/bloom_glow_check.h"
#include "tests/common/image_compare.h"

namespace kavo::test {
namespace {

std::filesystem::path Baseline(const char* name) {
    return std::filesystem::path(std::getenv("KAVO_SOURCE_DIR")) / "tests/render/baselines" / name;
}

/// The bloom-off picture plus the glow of the pair moved by (dx, dy) pixels;
/// mirrored upside down when flip is set. Moved-in areas get no glow.
RgbaImage MoveGlow(const RgbaImage& on, const RgbaImage& off, int dx, int dy, bool flip) {
    RgbaImage moved = off;
    for (int y = 0; y < off.height; ++y) {
        for (int x = 0; x < off.width; ++x) {
            const int fromX = x - dx;
            const int fromY = flip ? off.height - 1 - y : y - dy;
            if (fromX < 0 || fromY < 0 || fromX >= off.width || fromY >= off.height) {
                continue;
            }
            const std::size_t to = (static_cast<std::size_t>(y) * off.width + x) * 4;
            const std::size_t from = (static_cast<std::size_t>(fromY) * off.width + fromX) * 4;
            for (std::size_t c = 0; c < 3; ++c) {
                const int glow = std::max(0, on.pixels[from + c] - off.pixels[from + c]);
                moved.pixels[to + c] = static_cast<std::uint8_t>(std::min(255, off.pixels[to + c] + glow));
            }
        }
    }
    return moved;
}

RgbaImage Brightened(const RgbaImage& image, int levels) {
    RgbaImage out = image;
    for (std::size_t i = 0; i < out.pixels.size(); ++i) {
        if (i % 4 != 3) {
            out.pixels[i] = static_cast<std::uint8_t>(std::min(255, out.pixels[i] + levels));
        }
    }
    return out;
}

TEST(BloomGlowCheck, StoredPairPassesAndEachBrokenBloomFails) {
    const RgbaImage on = LoadPng(Baseline("bloom-on.png"));
    const RgbaImage off = LoadPng(Baseline("bloom-off.png"));
    ASSERT_FALSE(on.pixels.empty());
    ASSERT_FALSE(off.pixels.empty());
    const BloomGlowReport stored = JudgeBloomGlow(on, off);
    EXPECT_EQ(stored.Faults(), "") << stored.Describe();

    struct Broken {
        const char* what;
        std::function<RgbaImage()> make;
        // Parts of the sentences that may name it (at least one must). A glow
        // moved down leaves the sources' lower halves unlit as much as it
        // lights the floor below, so either sentence may come first.
        std::vector<const char*> faults;
    };
    const Broken broken[] = {
        {"no glow at all", [&] { return off; }, {"grow brighter"}},
        {"a uniform wash of 8 levels", [&] { return Brightened(off, 8); }, {"far from every bright area"}},
        {"the glow moved 32 pixels down", [&] { return MoveGlow(on, off, 0, 32, false); },
         {"far from every bright area", "grow brighter"}},
        {"the glow moved 32 pixels up", [&] { return MoveGlow(on, off, 0, -32, false); },
         {"far from every bright area", "grow brighter"}},
        {"the glow upside down", [&] { return MoveGlow(on, off, 0, 0, true); }, {"far from every bright area"}},
    };
    for (const Broken& b : broken) {
        const BloomGlowReport report = JudgeBloomGlow(b.make(), off);
        const bool named = std::any_of(b.faults.begin(), b.faults.end(), [&](const char* fault) {
            return report.Faults().find(fault) != std::string::npos;
        });
        EXPECT_TRUE(named) << b.what << ": " << report.Faults() << " (" << report.Describe() << ")";
    }
}

}  // namespace
}  // namespace kavo::test
