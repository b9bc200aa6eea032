// The stored screen-space reflection pictures show the reflection a player
// would see: in ssr-floor (a camera 20 cm above the floor) the floor under
// the objects shows them mirrored, about as tall as they stand, and the
// floor away from them is what the same view without reflections shows; in
// metal-override (every material a smooth metal) the floor under the box
// shows the box. These read the stored baselines only: the suite's own run
// proves that the renderer still draws them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/common/image_compare.h"

namespace kavo::test::ssr_pictures {
namespace {

std::filesystem::path Baseline(const char* name) {
    return std::filesystem::path(std::getenv("KAVO_SOURCE_DIR")) / "tests/render/baselines" / name;
}

// Largest channel difference of two same-sized pictures at a pixel.
int Delta(const RgbaImage& a, const RgbaImage& b, int x, int y) {
    const std::size_t at = (static_cast<std::size_t>(y) * a.width + x) * 4;
    int largest = 0;
    for (std::size_t c = 0; c < 3; ++c) {
        largest = std::max(largest, std::abs(a.pixels[at + c] - b.pixels[at + c]));
    }
    return largest;
}

// A pixel counts as changed by the reflection from this many levels on: the
// objects are pale on a pale floor, and a mirror image of them shifts it by
// a few levels over its whole area, while two renders of one view agree to
// the level.
constexpr int kChangedLevels = 3;

struct Rect {
    int x0, y0, x1, y1;  // x1, y1 excluded
};

double ChangedShare(const RgbaImage& on, const RgbaImage& off, Rect r) {
    int changed = 0;
    for (int y = r.y0; y < r.y1; ++y) {
        for (int x = r.x0; x < r.x1; ++x) {
            changed += Delta(on, off, x, y) >= kChangedLevels ? 1 : 0;
        }
    }
    return static_cast<double>(changed) / ((r.x1 - r.x0) * (r.y1 - r.y0));
}

// ssr-floor at 1280 x 720: the floor begins at this row; above it stand the
// objects, below it their mirror images lie.
constexpr int kFloorTop = 366;
constexpr Rect kUnderObjects{340, kFloorTop, 820, kFloorTop + 100};
// The floor left and right of every object, which nothing on screen mirrors into.
constexpr Rect kFloorLeft{0, kFloorTop, 250, 720};
constexpr Rect kFloorRight{900, kFloorTop, 1280, 720};

struct StandingObject {
    const char* name;
    int x0, x1;  // the columns it stands in
    int top;     // its top row
    int base;    // the row where it meets the floor
};

// The objects whose mirror images differ from the floor: the box is as pale
// as the floor and shows too faintly to measure.
constexpr StandingObject kObjects[] = {
    {"tree cube", 355, 440, 298, 367},
    {"bush", 630, 720, 285, 375},
    {"sphere", 735, 800, 270, 365},
};

struct RowRun {
    int start = -1;
    int length = 0;
};

// The longest run of rows from the floor down in which at least half the
// object's columns changed.
RowRun MirrorRun(const RgbaImage& on, const RgbaImage& off, const StandingObject& object) {
    RowRun best;
    RowRun current;
    for (int y = kFloorTop - 8; y < on.height; ++y) {
        int changed = 0;
        for (int x = object.x0; x < object.x1; ++x) {
            changed += Delta(on, off, x, y) >= kChangedLevels ? 1 : 0;
        }
        if (2 * changed >= object.x1 - object.x0) {
            current.start = current.length == 0 ? y : current.start;
            ++current.length;
            if (current.length > best.length) {
                best = current;
            }
        } else {
            current = RowRun{};
        }
    }
    return best;
}

TEST(SsrPictures, FloorShowsTheObjectsMirroredAtTheirSizeAndPlace) {
    const RgbaImage on = LoadPng(Baseline("ssr-floor.png"));
    const RgbaImage off = LoadPng(Baseline("ssr-floor-off.png"));
    ASSERT_EQ(on.width, 1280);
    ASSERT_EQ(on.height, 720);
    ASSERT_EQ(off.width, on.width);
    ASSERT_EQ(off.height, on.height);

    // A fifth of the floor under the objects at least: the mirror images
    // cover about half of it.
    EXPECT_GE(ChangedShare(on, off, kUnderObjects), 0.2);
    // Nothing off screen is smeared into the floor beside the objects.
    EXPECT_LE(ChangedShare(on, off, kFloorLeft), 0.01);
    EXPECT_LE(ChangedShare(on, off, kFloorRight), 0.01);

    for (const StandingObject& object : kObjects) {
        const RowRun run = MirrorRun(on, off, object);
        const int height = object.base - object.top;
        // A mirror image starts where the object meets the floor and is as
        // tall as the object (at a grazing view, nearly to the row), give or
        // take what the reflection cannot see of its underside.
        EXPECT_GE(run.length, height * 6 / 10) << object.name << " is " << height << " rows tall";
        EXPECT_LE(run.start, object.base + 8) << object.name;
    }
}

// metal-override at 1280 x 720: the box's columns, the row where it meets
// the floor, and a strip of bare floor beside it at the same distance.
constexpr int kBoxX0 = 610;
constexpr int kBoxX1 = 670;
constexpr int kBoxBase = 436;
constexpr int kFloorBesideX0 = 555;
constexpr int kFloorBesideX1 = 585;

double MeanLevel(const RgbaImage& image, int x0, int x1, int y) {
    double sum = 0.0;
    for (int x = x0; x < x1; ++x) {
        const std::size_t at = (static_cast<std::size_t>(y) * image.width + x) * 4;
        sum += image.pixels[at] + image.pixels[at + 1] + image.pixels[at + 2];
    }
    return sum / (3.0 * (x1 - x0));
}

TEST(SsrPictures, SmoothMetalFloorMirrorsTheBox) {
    const RgbaImage image = LoadPng(Baseline("metal-override.png"));
    ASSERT_EQ(image.width, 1280);
    ASSERT_EQ(image.height, 720);
    // The box's blue-grey faces are darker than the sky the bare floor
    // mirrors: below the box the floor is darker than beside it, over tens
    // of rows (the box's image, seen from above, is some 65 rows tall).
    int mirroredRows = 0;
    for (int y = kBoxBase; y < kBoxBase + 120; ++y) {
        const double under = MeanLevel(image, kBoxX0, kBoxX1, y);
        const double beside = MeanLevel(image, kFloorBesideX0, kFloorBesideX1, y);
        mirroredRows += beside - under > 8.0 ? 1 : 0;
    }
    EXPECT_GE(mirroredRows, 40);
}

}  // namespace
}  // namespace kavo::test::ssr_pictures
