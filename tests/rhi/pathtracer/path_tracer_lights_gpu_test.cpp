// The path tracer's own lights and its denoiser inside the renderer's frames
// on lavapipe, with the validation layer and its synchronization checks, at
// 48x27 with the sun and the sky switched off so that the light under test
// is all there is. Paths are seeded by pixel and sample, so every figure
// below is the same on every run; the tolerances only cover the noise of a
// few dozen samples.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <glm/ext/matrix_transform.hpp>
#include <glm/gtc/packing.hpp>
#include <glm/matrix.hpp>

#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/console/console_system.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/buffer_usage.h"
#include "engine/rhi/camera_projection.h"
#include "engine/rhi/private/pathtracer/path_tracer.h"
#include "engine/rhi/private/raytracing/image_layout_transition.h"
#include "engine/rhi/private/raytracing/rt_scene.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/vulkan/commands/one_time_submit.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"
#include "engine/rhi/renderer.h"
#include "tests/common/ci_requirement.h"
#include "tests/common/log_capture.h"
#include "tests/rhi/pathtracer/path_tracer_picture_fixture.h"
#include "tests/rhi/synchronization_validation.h"

namespace kavo::test {
namespace {

using Camera = PTCamera;
using Texels = PTTexels;

float Luminance(const glm::vec3& c) {
    return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b;
}

struct Box {
    glm::vec3 centre;
    glm::vec3 size;
    glm::vec3 emissive{0.0f};
};

void AddBoxes(core::World& world, const std::vector<Box>& boxes) {
    for (const Box& box : boxes) {
        const EntityID e = AddTracedBox(world, box.centre, box.size);
        core::MaterialParams material;
        material.baseColor = glm::vec4(0.8f, 0.8f, 0.8f, 0.0f);
        material.roughness = 0.9f;
        material.emissive = box.emissive;
        world.AddComponent(e, material);
    }
}

// The floor: a slab whose top is y = 0.
const Box kFloor{{0.0f, -0.25f, -2.0f}, {24.0f, 0.5f, 16.0f}};

class PathTracerLightsGpuTest : public PathTracerPictureTest {
protected:
    void SetUp() override {
        windowWidth = 48;
        windowHeight = 27;
        ptBounces = 3;
        ptSun = glm::vec3(0.2f, 1.0f, 0.3f);
        PathTracerPictureTest::SetUp();
    }

    void StartTracingOrFail() override {
        PathTracerPictureTest::StartTracingOrFail();
        if (CannotGoOn()) {
            return;
        }
        // No sun and, with it, no sky: the lights under test are alone.
        renderer->sunIntensity = 0.0f;
    }

    std::string Run(const std::string& line) { return core::ConsoleSystem::Get().Execute(line); }

    // The pixel that shows a world point.
    glm::uvec2 PixelOf(const Camera& camera, const glm::vec3& point) const {
        const glm::vec4 clip = camera.viewProj * glm::vec4(point, 1.0f);
        const glm::vec2 uv = glm::vec2(clip) / clip.w * 0.5f + 0.5f;
        const glm::vec2 pixel = uv * glm::vec2(windowWidth, windowHeight);
        EXPECT_TRUE(pixel.x >= 0.0f && pixel.y >= 0.0f && pixel.x < windowWidth && pixel.y < windowHeight)
            << point.x << "," << point.y << "," << point.z;
        return glm::uvec2(glm::clamp(pixel, glm::vec2(0.0f), glm::vec2(windowWidth - 1, windowHeight - 1)));
    }

    // Restarts the average, then traces `frames` samples.
    void Trace(core::World& world, const Camera& camera, int frames) {
        renderer->ResetTemporalHistory();
        for (int i = 0; i < frames; ++i) {
            ASSERT_NO_FATAL_FAILURE(Frame(world, camera));
        }
        ASSERT_EQ(renderer->settings.ptAccumulatedFrames, static_cast<std::uint32_t>(frames));
    }

    // Mean luminance of the (2r+1)^2 pixels around a pixel.
    static float MeanAround(const Texels& image, glm::uvec2 centre, int r) {
        double sum = 0.0;
        int n = 0;
        for (int dy = -r; dy <= r; ++dy) {
            for (int dx = -r; dx <= r; ++dx) {
                const int x = std::clamp(static_cast<int>(centre.x) + dx, 0, static_cast<int>(image.width) - 1);
                const int y = std::clamp(static_cast<int>(centre.y) + dy, 0, static_cast<int>(image.height) - 1);
                sum += Luminance(glm::vec3(image.At(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y))));
                ++n;
            }
        }
        return static_cast<float>(sum / n);
    }
};

// The floor right under a point light, lit straight from above: lifting the
// light from 2 to 4 units quarters it, from 2 to 6 ninths it.
TEST_F(PathTracerLightsGpuTest, PointLightFallsOffWithTheSquareOfTheDistance) {
    if (!StartTracing()) {
        return;
    }
    core::World world;
    AddBoxes(world, {kFloor});
    const Camera camera = LookAt({0.0f, 5.0f, 3.0f}, {0.0f, 0.0f, -1.0f});
    const glm::uvec2 foot = PixelOf(camera, {0.0f, 0.0f, -1.0f});
    float lit[3] = {};
    for (int h = 1; h <= 3; ++h) {
        EXPECT_EQ(Run("r.pt.light 0 " + std::to_string(2 * h) + " -1 24"), "r.pt.light: 1 light");
        Trace(world, camera, 4);
        lit[h - 1] = Luminance(glm::vec3(Accumulation().At(foot.x, foot.y)));
    }
    ASSERT_GT(lit[0], 0.05f);
    EXPECT_NEAR(lit[0] / lit[1], 4.0f, 0.2f);
    EXPECT_NEAR(lit[0] / lit[2], 9.0f, 0.45f);
}

// A spot light pointing down with an outer cone of 20 degrees: the floor
// 10 degrees off its axis is lit, 30 degrees off it stays dark. Turned back
// into a point light, the same spot is lit.
TEST_F(PathTracerLightsGpuTest, SpotLightLeavesTheFloorOutsideItsConeDark) {
    if (!StartTracing()) {
        return;
    }
    core::World world;
    AddBoxes(world, {kFloor});
    const Camera camera = LookAt({0.0f, 6.0f, 4.0f}, {0.0f, 0.0f, -1.0f});
    const float height = 3.0f;
    const glm::uvec2 inside = PixelOf(camera, {height * std::tan(glm::radians(10.0f)), 0.0f, -1.0f});
    const glm::uvec2 outside = PixelOf(camera, {height * std::tan(glm::radians(30.0f)), 0.0f, -1.0f});
    EXPECT_EQ(Run("r.pt.light 0 3 -1 8"), "r.pt.light: 1 light");
    EXPECT_EQ(Run("r.pt.light.spot 0 -1 0 20 15"), "r.pt.light.spot: ok");
    Trace(world, camera, 4);
    Texels image = Accumulation();
    const float in = Luminance(glm::vec3(image.At(inside.x, inside.y)));
    const float out = Luminance(glm::vec3(image.At(outside.x, outside.y)));
    EXPECT_GT(in, 0.05f);
    EXPECT_LT(out, 0.01f * in) << "inside " << in << ", outside " << out;

    EXPECT_EQ(Run("r.pt.light.spot off"), "r.pt.light.spot: ok");
    Trace(world, camera, 4);
    image = Accumulation();
    EXPECT_GT(Luminance(glm::vec3(image.At(outside.x, outside.y))), 0.3f * in);
}

// Area lights emit from one side only: given a zero normal the quad faces
// down and lights the floor under it; facing up it leaves the floor dark.
TEST_F(PathTracerLightsGpuTest, AreaLightWithAZeroNormalFacesDown) {
    if (!StartTracing()) {
        return;
    }
    core::World world;
    AddBoxes(world, {kFloor});
    const Camera camera = LookAt({0.0f, 5.0f, 3.0f}, {0.0f, 0.0f, -1.0f});
    const glm::uvec2 under = PixelOf(camera, {0.0f, 0.0f, -1.0f});
    const struct {
        const char* line;
        bool lit;
    } rows[] = {{"r.pt.arealight 0 2 -1 0 0 0 0.5 0.5 4", true}, {"r.pt.arealight 0 2 -1 0 1 0 0.5 0.5 4", false}};
    for (const auto& row : rows) {
        EXPECT_EQ(Run(row.line), "r.pt.arealight: 1 light (intensity 4.000000)");
        Trace(world, camera, 4);
        const float l = MeanAround(Accumulation(), under, 1);
        if (row.lit) {
            EXPECT_GT(l, 0.1f) << row.line;
        } else {
            EXPECT_LT(l, 1e-3f) << row.line;
        }
    }
}

// Next-event estimation changes the noise, not the expectation: the mean of
// the lit floor is the same with a quad's MIS on and off, and with an
// emissive slab found by the paths' own rays, by mesh-emitter estimation,
// or by both under MIS.
TEST_F(PathTracerLightsGpuTest, EstimationKeepsTheMean) {
    if (!StartTracing()) {
        return;
    }
    const Camera camera = LookAt({0.0f, 5.0f, 3.0f}, {0.0f, 0.0f, -1.0f});
    const glm::uvec2 under = PixelOf(camera, {0.0f, 0.0f, -1.0f});
    const auto floorMean = [&](core::World& world) {
        Trace(world, camera, 24);
        return MeanAround(Accumulation(), under, 6);
    };
    {
        core::World world;
        AddBoxes(world, {kFloor});
        EXPECT_EQ(Run("r.pt.arealight 0 1.5 -1 0 -1 0 0.5 0.5 3"), "r.pt.arealight: 1 light (intensity 3.000000)");
        EXPECT_EQ(Run("r.pt.arealight.mis 0"), "r.pt.arealight.mis = 0");
        const float without = floorMean(world);
        EXPECT_EQ(Run("r.pt.arealight.mis 1"), "r.pt.arealight.mis = 1");
        const float with = floorMean(world);
        EXPECT_GT(without, 0.05f);
        EXPECT_NEAR(with / without, 1.0f, 0.05f) << "MIS off " << without << ", on " << with;
        EXPECT_EQ(Run("r.pt.arealight off"), "r.pt.arealight = off");
    }
    {
        core::World world;
        AddBoxes(world, {kFloor, {{0.0f, 1.5f, -1.0f}, {1.0f, 0.05f, 1.0f}, {2.0f, 2.0f, 2.0f}}});
        const struct {
            const char* mesh;
            const char* mis;
        } rows[] = {{"r.pt.meshlight 0", "r.pt.meshlight.mis 0"},
                    {"r.pt.meshlight 1", "r.pt.meshlight.mis 0"},
                    {"r.pt.meshlight 1", "r.pt.meshlight.mis 1"}};
        float means[3] = {};
        for (int i = 0; i < 3; ++i) {
            (void)Run(rows[i].mesh);
            (void)Run(rows[i].mis);
            means[i] = floorMean(world);
        }
        EXPECT_EQ(Run("r.pt.meshlight"), "r.pt.meshlight = 1 (12 emissive tris)");
        EXPECT_GT(means[0], 0.05f);
        EXPECT_NEAR(means[1] / means[0], 1.0f, 0.08f) << means[0] << " " << means[1];
        EXPECT_NEAR(means[2] / means[0], 1.0f, 0.08f) << means[0] << " " << means[2];
    }
}

// Camera rays see an area quad (from its emitting side) only while
// r.pt.arealight.visible is on; MIS alone lets later rays find it, not the
// camera's.
TEST_F(PathTracerLightsGpuTest, QuadSeenByCameraRaysOnlyWhenVisible) {
    if (!StartTracing()) {
        return;
    }
    core::World world;
    AddBoxes(world, {kFloor});
    const Camera camera = LookAt({0.0f, 0.5f, 2.0f}, {0.0f, 2.0f, -1.0f});
    const glm::uvec2 quad = PixelOf(camera, {0.0f, 2.0f, -1.0f});
    EXPECT_EQ(Run("r.pt.arealight 0 2 -1 0 -1 0 1 1 3"), "r.pt.arealight: 1 light (intensity 3.000000)");
    EXPECT_EQ(Run("r.pt.arealight.color 1 0.5 0.25"), "r.pt.arealight.color set");
    const glm::vec3 radiance = glm::vec3(1.0f, 0.5f, 0.25f) * 3.0f;
    const struct {
        const char* visible;
        const char* mis;
        bool seen;
    } rows[] = {{"r.pt.arealight.visible 0", "r.pt.arealight.mis 0", false},
                {"r.pt.arealight.visible 0", "r.pt.arealight.mis 1", false},
                {"r.pt.arealight.visible 1", "r.pt.arealight.mis 0", true}};
    for (const auto& row : rows) {
        (void)Run(row.visible);
        (void)Run(row.mis);
        Trace(world, camera, 2);
        const glm::vec3 got(Accumulation().At(quad.x, quad.y));
        if (row.seen) {
            EXPECT_NEAR(got.r, radiance.r, 0.01f * radiance.r) << row.visible;
            EXPECT_NEAR(got.g, radiance.g, 0.01f * radiance.g) << row.visible;
            EXPECT_NEAR(got.b, radiance.b, 0.01f * radiance.b) << row.visible;
        } else {
            EXPECT_LT(Luminance(got), 0.01f) << row.visible << " " << row.mis;
        }
    }
}

// 25 emissive tiles are 300 triangles; the gather keeps the first 256 (the
// first 21 tiles and part of the 22nd, all over the left of the floor). The
// last three tiles, over the right, are never chosen by mesh-emitter
// estimation, and the emission the paths' own rays find after an estimating
// vertex is not added without MIS: the right of the floor loses their light
// while the left keeps its own. (The tiles do not overlap: coplanar
// overlapping emitters would each be estimated where only one is seen.)
TEST_F(PathTracerLightsGpuTest, OnlyTheFirst256EmissiveTrianglesAreSampled) {
    if (!StartTracing()) {
        return;
    }
    core::World world;
    std::vector<Box> boxes = {kFloor};
    const glm::vec3 emission(3.0f);
    for (int i = 0; i < 22; ++i) {
        boxes.push_back({{-3.7f + 0.35f * static_cast<float>(i % 5), 1.5f, -1.7f + 0.35f * static_cast<float>(i / 5)},
                         {0.3f, 0.05f, 0.3f},
                         emission});
    }
    for (int i = 0; i < 3; ++i) {
        boxes.push_back({{2.65f + 0.35f * static_cast<float>(i), 1.5f, -1.0f}, {0.3f, 0.05f, 0.3f}, emission});
    }
    AddBoxes(world, boxes);
    const Camera camera = LookAt({0.0f, 6.0f, 3.0f}, {0.0f, 0.0f, -1.0f});
    const glm::uvec2 left = PixelOf(camera, {-3.0f, 0.0f, -1.0f});
    const glm::uvec2 right = PixelOf(camera, {3.0f, 0.0f, -1.0f});
    float leftMean[2] = {};
    float rightMean[2] = {};
    for (int on = 0; on < 2; ++on) {
        (void)Run(on != 0 ? "r.pt.meshlight 1" : "r.pt.meshlight 0");
        Trace(world, camera, 16);
        const Texels image = Accumulation();
        leftMean[on] = MeanAround(image, left, 2);
        rightMean[on] = MeanAround(image, right, 2);
    }
    EXPECT_EQ(renderer->rtScene->Emissive().count, 256u);
    EXPECT_EQ(Run("r.pt.meshlight"), "r.pt.meshlight = 1 (256 emissive tris)");
    EXPECT_GT(rightMean[0], 0.05f);
    EXPECT_LT(rightMean[1], 0.2f * rightMean[0]) << "right without " << rightMean[0] << ", with " << rightMean[1];
    EXPECT_NEAR(leftMean[1] / leftMean[0], 1.0f, 0.15f) << "left without " << leftMean[0] << ", with " << leftMean[1];
}

// The denoiser comes up right after the path tracer; with r.pt.denoise on
// the frame copies ping A, whose sky is the average's and whose lit floor is
// smoother than the average's; the denoiser's commands keep the samples.
TEST_F(PathTracerLightsGpuTest, DenoiserFiltersTheCopiedPicture) {
    if (!StartTracing()) {
        return;
    }
    const std::vector<LogCapture::Line>& lines = StartLog();
    const auto ready = std::find_if(lines.begin(), lines.end(), [](const LogCapture::Line& line) {
        return line.message.rfind("Path tracer ready (", 0) == 0;
    });
    ASSERT_NE(ready, lines.end());
    ASSERT_NE(ready + 1, lines.end());
    EXPECT_EQ((ready + 1)->message, "Path-tracer denoiser ready (3 a-trous passes)");
    ASSERT_TRUE(renderer->pathTracer->Denoiser().Ready());

    core::World world;
    AddBoxes(world, {kFloor});
    const Camera camera = LookAt({0.0f, 2.0f, 3.0f}, {0.0f, 0.5f, -3.0f});
    EXPECT_EQ(Run("r.pt.arealight 0 1.5 -1 0 -1 0 0.6 0.6 3"), "r.pt.arealight: 1 light (intensity 3.000000)");
    EXPECT_EQ(Run("r.pt.denoise 1"), "r.pt.denoise = 1");
    Trace(world, camera, 2);
    EXPECT_EQ(Run("r.pt.denoise.variance 1"), "r.pt.denoise.variance = 1");
    EXPECT_EQ(renderer->settings.ptAccumulatedFrames, 2u);
    const Texels raw = Accumulation();
    const Texels filtered = ReadTracerImage(renderer->pathTracer->Denoiser().PingA().image);
    // Spread of horizontal neighbours over the lit floor, relative to its mean.
    const auto spread = [](const Texels& image, std::uint32_t y0, std::uint32_t y1) {
        double sum = 0.0;
        double squares = 0.0;
        int n = 0;
        for (std::uint32_t y = y0; y < y1; ++y) {
            for (std::uint32_t x = 8; x + 9 < image.width; ++x) {
                const double l = Luminance(glm::vec3(image.At(x, y)));
                const double d = l - Luminance(glm::vec3(image.At(x + 1, y)));
                sum += l;
                squares += d * d;
                ++n;
            }
        }
        return std::sqrt(squares / n) / std::max(sum / n, 1e-6);
    };
    const std::uint32_t floorRow = PixelOf(camera, {0.0f, 0.0f, -1.0f}).y;
    const double rawSpread = spread(raw, floorRow - 3, floorRow + 3);
    const double filteredSpread = spread(filtered, floorRow - 3, floorRow + 3);
    EXPECT_LT(filteredSpread, 0.6 * rawSpread) << "raw " << rawSpread << ", filtered " << filteredSpread;
    // A row over the floor's far edge shows the black sky: no surface
    // there, so it passes unchanged.
    const std::uint32_t skyRow = PixelOf(camera, {0.0f, 4.0f, -40.0f}).y;
    for (std::uint32_t x = 0; x < raw.width; ++x) {
        EXPECT_EQ(filtered.At(x, skyRow), raw.At(x, skyRow)) << x;
    }
}

}  // namespace
}  // namespace kavo::test
