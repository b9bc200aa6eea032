// The face demo as a player sees it: the engine's render-test mode on
// lavapipe with the validation layer, the camera 0.4 m in front of the face,
// sky, fog and ground off so nothing but the points stands in the picture.
// The capture matches its baseline and the same view without the demo does
// not. The picture is also judged point by point against the face's own
// projection: every point facing the camera shows as a dot of skin where it
// projects, nothing of that tone stands anywhere else, the dots are shaded by
// the key light, and the face fills most of the picture's height. Broken
// versions of the capture (half the points gone, positions scrambled, the
// wrong colour, flat shading) each fail that judgement.

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/rhi/camera_projection.h"
#include "tests/common/engine_process.h"
#include "tests/common/image_compare.h"
#include "tests/common/temp_dir.h"
#include "tests/common/validation_log.h"
#include "tests/common/xvfb_display.h"

namespace kavo::test {
namespace {

namespace fs = std::filesystem;

// A windowed engine on lavapipe with the validation layer under the
// sanitizers takes tens of seconds on a loaded machine.
constexpr int kWindowedTimeoutMs = 300000;
constexpr int kWidth = 1280;  // the engine's window
constexpr int kHeight = 720;
const glm::vec3 kEye{0.0f, 0.0f, -0.4f};  // looking along +z at the face
constexpr float kFieldOfView = 60.0f;      // the render-test default

// What the point-cloud shader does, for the expected picture: the shade of a
// point from its guessed normal (away from the model origin) and the key
// light above the viewer and to the viewer's left.
constexpr float kAmbient = 0.1f;
constexpr float kKeyLight = 0.6f;

/// One of the face's points as the camera sees it.
struct ExpectedPoint {
    int x = 0;  // pixel holding the projected centre
    int y = 0;
    float facing = 0.0f;  // cosine between the guessed normal and the direction to the eye
    float lit = 0.0f;     // expected shade of a point facing the eye
};

/// The demo's 2000 points: the golden-angle ellipsoid, 0.24 wide and deep, 0.30 high.
std::vector<glm::vec3> FacePoints() {
    std::vector<glm::vec3> points(2000);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const float y = 1.0f - 2.0f * (static_cast<float>(i) + 0.5f) / 2000.0f;
        const float r = std::sqrt(std::max(0.0f, 1.0f - y * y));
        const float a = static_cast<float>(i) * 2.399963f;
        points[i] = glm::vec3(std::cos(a) * r * 0.12f, y * 0.15f, std::sin(a) * r * 0.12f);
    }
    return points;
}

glm::mat4 ViewProjection() {
    const glm::mat4 view = glm::lookAtLH(kEye, kEye + glm::vec3(0.0f, 0.0f, 1.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    return rhi::MakeCameraProjection(kFieldOfView, static_cast<float>(kWidth), static_cast<float>(kHeight)) * view;
}

std::vector<ExpectedPoint> Project(const std::vector<glm::vec3>& points) {
    const glm::mat4 viewProj = ViewProjection();
    const glm::vec3 up(0.0f, 1.0f, 0.0f);
    std::vector<ExpectedPoint> projected;
    for (const glm::vec3& p : points) {
        const glm::vec4 clip = viewProj * glm::vec4(p, 1.0f);
        ExpectedPoint e;
        e.x = static_cast<int>(std::floor((clip.x / clip.w * 0.5f + 0.5f) * kWidth));
        e.y = static_cast<int>(std::floor((clip.y / clip.w * 0.5f + 0.5f) * kHeight));
        const glm::vec3 normal = glm::normalize(p);
        const glm::vec3 toEye = glm::normalize(kEye - p);
        const glm::vec3 key = glm::normalize(toEye + 0.6f * up + 0.5f * glm::normalize(glm::cross(up, toEye)));
        e.facing = glm::dot(normal, toEye);
        e.lit = kAmbient + kKeyLight * std::max(glm::dot(normal, key), 0.0f);
        projected.push_back(e);
    }
    return projected;
}

const std::uint8_t* Pixel(const RgbaImage& image, int x, int y) {
    return &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
}

bool Inside(const RgbaImage& image, int x, int y) {
    return x >= 0 && y >= 0 && x < image.width && y < image.height;
}

/// The demo's tone after tone mapping, lit or in shade: red over green over
/// blue, clearly warm, and well above the black background.
bool IsSkin(const std::uint8_t* p) {
    return p[0] >= 60 && p[0] > p[1] && p[1] > p[2] && p[0] - p[2] >= 12;
}

double Luminance(const std::uint8_t* p) {
    return 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
}

/// Points turned well towards the eye: nothing of the face can hide them.
bool FacesTheEye(const ExpectedPoint& e) {
    return e.facing > 0.3f;
}

/// What the face picture shows: every rule it breaks, one sentence each
/// (empty when it shows the face), and its figures.
struct FaceVerdict {
    std::string faults;
    std::string figures;
};

FaceVerdict JudgeFace(const RgbaImage& shot, const std::vector<ExpectedPoint>& expected) {
    std::string faults;
    const auto add = [&](const std::string& fault) { faults += (faults.empty() ? "" : "; ") + fault; };
    if (shot.width != kWidth || shot.height != kHeight) {
        return {"capture missing or not 1280x720", ""};
    }

    // Each point facing the eye is a dot of skin where it projects.
    std::vector<const ExpectedPoint*> front;
    std::size_t shown = 0;
    for (const ExpectedPoint& e : expected) {
        if (FacesTheEye(e) && Inside(shot, e.x, e.y)) {
            front.push_back(&e);
            shown += IsSkin(Pixel(shot, e.x, e.y)) ? 1u : 0u;
        }
    }
    if (front.empty() || shown * 100 < front.size() * 97) {
        add(std::to_string(shown) + " of " + std::to_string(front.size()) +
            " points facing the camera show as skin where they project (at least 97%)");
    }

    // No skin anywhere else: a square of 5 x 5 around each projected point
    // holds its splat of 4 x 4 pixels, whichever way the centre rounds.
    std::vector<bool> nearPoint(static_cast<std::size_t>(kWidth) * kHeight, false);
    for (const ExpectedPoint& e : expected) {
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                if (Inside(shot, e.x + dx, e.y + dy)) {
                    nearPoint[static_cast<std::size_t>(e.y + dy) * kWidth + e.x + dx] = true;
                }
            }
        }
    }
    std::size_t skin = 0;
    std::size_t stray = 0;
    int top = kHeight;
    int bottom = -1;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (IsSkin(Pixel(shot, x, y))) {
                ++skin;
                stray += nearPoint[static_cast<std::size_t>(y) * kWidth + x] ? 0u : 1u;
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (stray * 200 > skin) {
        add(std::to_string(stray) + " of " + std::to_string(skin) +
            " skin pixels lie where no point projects (at most 0.5%)");
    }
    // The face fills most of the picture's height.
    if (bottom - top + 1 < kHeight * 55 / 100) {
        add("the face spans " + std::to_string(std::max(0, bottom - top + 1)) + " rows (at least 55% of " +
            std::to_string(kHeight) + ")");
    }

    // Its tone: the demo's warm skin, red over green over blue by a few levels.
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
    for (const ExpectedPoint* e : front) {
        const std::uint8_t* p = Pixel(shot, e->x, e->y);
        red += p[0];
        green += p[1];
        blue += p[2];
    }
    const double n = std::max<double>(1.0, static_cast<double>(front.size()));
    const double redOverGreen = (red - green) / n;
    const double greenOverBlue = (green - blue) / n;
    if (redOverGreen < 6.0 || redOverGreen > 30.0 || greenOverBlue < 5.0 || greenOverBlue > 25.0) {
        add("the dots' tone is off: red over green by " + std::to_string(redOverGreen) + ", green over blue by " +
            std::to_string(greenOverBlue) + " (6..30 and 5..25)");
    }

    // Shading: the dots follow the key light. Their brightness rises with the
    // expected shade (correlation), and the best-lit quarter stands well
    // above the least-lit one.
    std::vector<std::pair<float, double>> shades;
    for (const ExpectedPoint* e : front) {
        shades.emplace_back(e->lit, Luminance(Pixel(shot, e->x, e->y)));
    }
    std::sort(shades.begin(), shades.end());
    double correlation = 0.0;
    double spread = 0.0;
    if (shades.size() >= 8) {
        double mx = 0.0;
        double my = 0.0;
        for (const auto& [x, y] : shades) {
            mx += x;
            my += y;
        }
        mx /= static_cast<double>(shades.size());
        my /= static_cast<double>(shades.size());
        double sxy = 0.0;
        double sxx = 0.0;
        double syy = 0.0;
        for (const auto& [x, y] : shades) {
            sxy += (x - mx) * (y - my);
            sxx += (x - mx) * (x - mx);
            syy += (y - my) * (y - my);
        }
        correlation = sxx > 0.0 && syy > 0.0 ? sxy / std::sqrt(sxx * syy) : 0.0;
        const std::size_t quarter = shades.size() / 4;
        double low = 0.0;
        double high = 0.0;
        for (std::size_t i = 0; i < quarter; ++i) {
            low += shades[i].second;
            high += shades[shades.size() - 1 - i].second;
        }
        spread = (high - low) / static_cast<double>(quarter);
    }
    if (correlation < 0.9 || spread < 60.0) {
        add("the dots do not follow the key light: correlation " + std::to_string(correlation) +
            ", best-lit quarter above the least-lit by " + std::to_string(spread) + " levels (0.9 and 60)");
    }
    const std::string figures = std::to_string(shown) + "/" + std::to_string(front.size()) + " front points shown, " +
                                std::to_string(stray) + "/" + std::to_string(skin) + " skin pixels stray, rows " +
                                std::to_string(top) + ".." + std::to_string(bottom) + ", red-green " +
                                std::to_string(redOverGreen) + ", green-blue " + std::to_string(greenOverBlue) +
                                ", shade correlation " + std::to_string(correlation) + ", spread " +
                                std::to_string(spread);
    return {faults, figures};
}

// Damage done to a good capture, to show the judgement fails on it.
constexpr std::uint8_t kBlack[4] = {0, 0, 0, 255};

/// Paints the 5 x 5 square that holds a splat.
void Stamp(RgbaImage& image, int cx, int cy, const std::uint8_t* colour) {
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            if (Inside(image, cx + dx, cy + dy)) {
                std::copy(colour, colour + 4,
                          &image.pixels[(static_cast<std::size_t>(cy + dy) * image.width + cx + dx) * 4]);
            }
        }
    }
}

RgbaImage WithoutEveryOtherPoint(RgbaImage shot, const std::vector<ExpectedPoint>& expected) {
    for (std::size_t i = 1; i < expected.size(); i += 2) {
        Stamp(shot, expected[i].x, expected[i].y, kBlack);
    }
    return shot;
}

/// Each dot moved to where a point with its coordinates mixed up with
/// another point's (x of this one, y of one 700 further on) would project.
RgbaImage Scrambled(const RgbaImage& shot, const std::vector<glm::vec3>& points,
                    const std::vector<ExpectedPoint>& expected) {
    std::vector<glm::vec3> mixed = points;
    for (std::size_t i = 0; i < mixed.size(); ++i) {
        mixed[i].y = points[(i + 700) % points.size()].y;
    }
    const std::vector<ExpectedPoint> moved = Project(mixed);
    RgbaImage out = shot;
    for (const ExpectedPoint& e : expected) {
        Stamp(out, e.x, e.y, kBlack);
    }
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (Inside(shot, expected[i].x, expected[i].y)) {
            std::uint8_t colour[4];
            std::copy_n(Pixel(shot, expected[i].x, expected[i].y), 4, colour);
            Stamp(out, moved[i].x, moved[i].y, colour);
        }
    }
    return out;
}

RgbaImage BlueForRed(RgbaImage shot) {
    for (std::size_t i = 0; i + 3 < shot.pixels.size(); i += 4) {
        std::swap(shot.pixels[i], shot.pixels[i + 2]);
    }
    return shot;
}

/// Every skin pixel set to their mean: one flat colour.
RgbaImage Flat(RgbaImage shot) {
    double sum[3] = {0.0, 0.0, 0.0};
    std::size_t count = 0;
    for (std::size_t i = 0; i + 3 < shot.pixels.size(); i += 4) {
        if (IsSkin(&shot.pixels[i])) {
            for (int c = 0; c < 3; ++c) {
                sum[c] += shot.pixels[i + c];
            }
            ++count;
        }
    }
    for (std::size_t i = 0; i + 3 < shot.pixels.size() && count > 0; i += 4) {
        if (IsSkin(&shot.pixels[i])) {
            for (int c = 0; c < 3; ++c) {
                shot.pixels[i + c] = static_cast<std::uint8_t>(sum[c] / static_cast<double>(count) + 0.5);
            }
        }
    }
    return shot;
}

std::size_t Occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) {
        ++count;
    }
    return count;
}

TEST(PointCloudScreenshotTest, FaceFillsTheViewAsShadedDotsWherePointsProjectAndMatchesTheBaseline) {
    ASSERT_TRUE(XvfbDisplay::Ensure());
    const fs::path baseline = fs::path(std::getenv("KAVO_SOURCE_DIR")) / "tests/rhi/baselines/point_cloud_face.png";
    TempDir dir;
    // Only the points: no sky, fog, aerial haze or ground behind them, and
    // neither TAA's jitter nor FXAA moving their pixels. The aurora volume
    // has nothing to hold. The first scenario, before the face is spawned,
    // is judged against the face's baseline and must fail it.
    const nlohmann::json commands = {"r.ground.plane 0", "r.sky 0", "r.fog 0", "r.aerial 0",
                                     "r.taa 0",          "r.fxaa 0", "r.aurora.global 0"};
    nlohmann::json withFace = commands;
    withFace.push_back("r.dh.demo 1");
    const nlohmann::json camera = {kEye.x, kEye.y, kEye.z};
    nlohmann::json config;
    config["outputDir"] = (dir.Path() / "out").string();
    config["diffDir"] = (dir.Path() / "diffs").string();
    config["baselineDir"] = baseline.parent_path().string();
    config["warmupFrames"] = 2;
    config["scenarios"] = {
        {{"name", "no-face"}, {"cameraPos", camera}, {"commands", commands}, {"baselinePath", baseline.string()}},
        {{"name", "point_cloud_face"}, {"cameraPos", camera}, {"commands", withFace}},
    };
    WriteTestFile(dir.Path() / "face.json", config.dump(2));

    EngineInstall install;
    const ProcessResult r = install.Run({"--render-test=" + (dir.Path() / "face.json").string()},
                                        {.timeoutMs = kWindowedTimeoutMs, .extraEnv = {kValidationLayerEnv}});
    const std::string log = install.ReadLog();
    const fs::path capture = dir.Path() / "out/point_cloud_face.png";
    const char* update = std::getenv("KAVO_UPDATE_BASELINES");
    if (update != nullptr && std::string(update) == "1") {
        fs::copy_file(capture, baseline, fs::copy_options::overwrite_existing);
    } else {
        EXPECT_NE(r.exitCode, 0) << "the view without the face matched the face's baseline";
        EXPECT_EQ(Occurrences(log, "[App]   [point_cloud_face] PASS (maxDelta="), 1u) << log;
        EXPECT_EQ(Occurrences(log, "[App]   [no-face] FAIL"), 1u) << log;
    }
    EXPECT_EQ(Occurrences(log, "[App] render-test [point_cloud_face]: r.dh.demo 1 -> r.dh.demo = 1"), 1u) << log;
    EXPECT_EQ(Occurrences(log, "r.dh.demo — spawned synthetic face (2000 verts)"), 1u) << log;
    EXPECT_EQ(Occurrences(log, "DigitalHuman point-cloud pipeline created"), 1u);
    ExpectValidationClean(log);

    const std::vector<glm::vec3> points = FacePoints();
    const std::vector<ExpectedPoint> expected = Project(points);
    const RgbaImage shot = LoadPng(capture);
    const FaceVerdict verdict = JudgeFace(shot, expected);
    EXPECT_EQ(verdict.faults, "") << verdict.figures;
    // The view without the face holds none of it.
    const RgbaImage plain = LoadPng(dir.Path() / "out/no-face.png");
    EXPECT_NE(JudgeFace(plain, expected).faults.find("points facing the camera show as skin"), std::string::npos);
    ASSERT_FALSE(shot.pixels.empty());

    struct Broken {
        const char* what;
        std::function<RgbaImage()> make;
        const char* fault;  // part of the sentence that must name it
    };
    const Broken broken[] = {
        {"every other point gone", [&] { return WithoutEveryOtherPoint(shot, expected); },
         "points facing the camera show as skin"},
        {"positions scrambled", [&] { return Scrambled(shot, points, expected); }, "where no point projects"},
        {"blue where red belongs", [&] { return BlueForRed(shot); }, "points facing the camera show as skin"},
        {"one flat colour", [&] { return Flat(shot); }, "do not follow the key light"},
    };
    for (const Broken& b : broken) {
        const FaceVerdict damaged = JudgeFace(b.make(), expected);
        EXPECT_NE(damaged.faults.find(b.fault), std::string::npos) << b.what << ": " << damaged.faults;
    }
}

}  // namespace
}  // namespace kavo::test
