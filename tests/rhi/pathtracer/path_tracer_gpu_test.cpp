// The path tracer inside the renderer's frames on lavapipe, with the
// validation layer and its synchronization checks, at 64x36 with a pinned
// sun: what a path that leaves the scene at once shows, the counter and its
// restarts, repeatability, convergence, adaptive sampling, and that the
// traced picture is what gets presented, TAA on or off.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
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
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/sky/atmosphere_tables.h"
#include "engine/rhi/private/vulkan/commands/one_time_submit.h"
#include "engine/rhi/private/vulkan/commands/vulkan_command_buffer.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"
#include "engine/rhi/renderer.h"
#include "tests/common/ci_requirement.h"
#include "tests/common/image_compare.h"
#include "tests/common/log_capture.h"
#include "tests/rhi/pathtracer/path_tracer_picture_fixture.h"
#include "tests/rhi/synchronization_validation.h"

namespace kavo::test {
namespace {

using rhi::Renderer;

constexpr float kPi = 3.14159265358979f;

using Camera = PTCamera;
using Texels = PTTexels;

float Luminance(const glm::vec4& c) {
    return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b;
}

// The direction a texel of a latitude-longitude map stands for, and back.
glm::vec2 LatLongFromDir(const glm::vec3& d) {
    float lon = std::atan2(d.z, d.x);
    if (lon < 0.0f) {
        lon += 2.0f * kPi;
    }
    const float lat = std::asin(std::clamp(d.y, -1.0f, 1.0f));
    return {lon / (2.0f * kPi), (lat + kPi * 0.5f) / kPi};
}

// Bilinear filtering with clamp to edge, as the path tracer's sampler reads.
glm::vec3 SampleBilinear(const Texels& image, glm::vec2 uv) {
    const float fx = uv.x * static_cast<float>(image.width) - 0.5f;
    const float fy = uv.y * static_cast<float>(image.height) - 0.5f;
    const int x0 = static_cast<int>(std::floor(fx));
    const int y0 = static_cast<int>(std::floor(fy));
    const float tx = fx - static_cast<float>(x0);
    const float ty = fy - static_cast<float>(y0);
    const auto at = [&](int x, int y) {
        x = std::clamp(x, 0, static_cast<int>(image.width) - 1);
        y = std::clamp(y, 0, static_cast<int>(image.height) - 1);
        return glm::vec3(image.At(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)));
    };
    return glm::mix(glm::mix(at(x0, y0), at(x0 + 1, y0), tx), glm::mix(at(x0, y0 + 1), at(x0 + 1, y0 + 1), tx), ty);
}

class PathTracerGpuTest : public PathTracerPictureTest {
protected:
    void SetUp() override {
        windowWidth = 64;
        windowHeight = 36;
        ptBounces = 3;
        ptSun = kSun;
        PathTracerPictureTest::SetUp();
    }

    // Also requires the environment's importance sampling at start-up.
    void StartTracingOrFail() override {
        PathTracerPictureTest::StartTracingOrFail();
        if (CannotGoOn()) {
            return;
        }
        ASSERT_TRUE(StartLogHas("Path-tracer env-IS ready (64x32 luminance CDF)"));
    }

    // The world direction through a pixel centre.
    glm::vec3 PixelDirection(const Camera& camera, std::uint32_t x, std::uint32_t y) const {
        const glm::vec2 uv = (glm::vec2(x, y) + 0.5f) / glm::vec2(windowWidth, windowHeight);
        const glm::vec4 world = glm::inverse(camera.viewProj) * glm::vec4(uv * 2.0f - 1.0f, 1.0f, 1.0f);
        return glm::normalize(glm::vec3(world) / std::max(world.w, 1e-6f) - camera.eye);
    }

    static constexpr glm::vec3 kSun{0.0f, 0.5f, -1.0f};
};

// Ground slab (top at y = 0) and a box on it, in front of the camera at +z.
void BuildScene(core::World& world) {
    const auto add = [&world](const glm::vec3& centre, const glm::vec3& size) { AddTracedBox(world, centre, size); };
    add({0.0f, -0.25f, -3.0f}, {20.0f, 0.5f, 14.0f});
    add({0.0f, 0.5f, -2.0f}, {1.0f, 1.0f, 1.0f});
}

// A camera looking up and away from everything: every path leaves the scene at once,
// so each pixel is the sky-view table read along its direction. Looking into
// the sun, a delta sun adds nothing to what the camera sees; a sun of 3
// degrees shows its disk.
TEST_F(PathTracerGpuTest, EscapingPathsShowTheSkyAndTheSunDisk) {
    if (!StartTracing()) {
        return;
    }
    core::World world;
    BuildScene(world);
    // Away from the scene (it lies towards -z), 35 degrees up: the lowest
    // rows look 5 degrees above the horizon, the highest well below the
    // zenith, where the map's longitude would turn fast.
    const Camera up = LookAt({0.0f, 1.0f, 4.0f}, {0.0f, 1.0f + 0.5736f, 4.0f + 0.8192f});
    Frame(world, up);
    EXPECT_EQ(renderer->settings.ptAccumulatedFrames, 1u);
    const Texels sky =
        ReadRgba16(renderer->atmosphere->SkyViewLut().image, 192, 108, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    const Texels traced = Accumulation();
    int checked = 0;
    for (std::uint32_t y = 2; y < 36; y += 8) {
        for (std::uint32_t x = 2; x < 64; x += 10) {
            const glm::vec3 expected = SampleBilinear(sky, LatLongFromDir(PixelDirection(up, x, y)));
            const glm::vec4 got = traced.At(x, y);
            // The sample's jitter moves the direction by up to half a pixel.
            EXPECT_NEAR(Luminance(got), Luminance(glm::vec4(expected, 0.0f)), 0.05f * Luminance(glm::vec4(expected, 0.0f)) + 1e-3f)
                << x << "," << y;
            EXPECT_EQ(got.a, 1.0f);
            ++checked;
        }
    }
    EXPECT_GT(checked, 20);

    // Into the sun.
    const Camera intoSun = LookAt({0.0f, 1.0f, 4.0f}, glm::vec3(0.0f, 1.0f, 4.0f) + glm::normalize(kSun));
    const glm::vec3 sunRadiance = renderer->sunColor * renderer->sunIntensity;
    struct Case {
        const char* line;
        bool disk;
    };
    for (const Case c : {Case{"r.pt.sunsize 0", false}, Case{"r.pt.sunsize 3", true}}) {
        (void)core::ConsoleSystem::Get().Execute(c.line);
        Frame(world, intoSun);
        const glm::vec4 centre = Accumulation().At(32, 18);
        const glm::vec3 skyThere = SampleBilinear(sky, LatLongFromDir(glm::normalize(kSun)));
        const float cosMax = std::cos(3.0f * 0.0174532924f);
        const float disk = Luminance(glm::vec4(sunRadiance / (2.0f * kPi * (1.0f - cosMax)), 0.0f));
        const float skyLuminance = Luminance(glm::vec4(skyThere, 0.0f));
        if (c.disk) {
            const float expected = skyLuminance + disk;
            EXPECT_NEAR(Luminance(centre), expected, 0.05f * expected) << c.line;
        } else {
            // The sky's glow around the sun changes fast within a pixel: no
            // exact match, but nothing near the disk's radiance.
            EXPECT_NEAR(Luminance(centre), skyLuminance, 0.25f * skyLuminance + 0.01f) << c.line;
            EXPECT_LT(Luminance(centre), 0.1f * disk) << c.line;
        }
    }
}

// The counter counts traced frames and any camera move restarts it, however
// small; two runs of the same frames give the same image bit for bit.
TEST_F(PathTracerGpuTest, CounterRestartsOnAnyMoveAndRunsRepeat) {
    if (!StartTracing()) {
        return;
    }
    core::World world;
    BuildScene(world);
    const Camera camera = LookAt({0.0f, 1.5f, 4.0f}, {0.0f, 0.0f, -1.5f});
    for (std::uint32_t n = 1; n <= 3; ++n) {
        Frame(world, camera);
        EXPECT_EQ(renderer->settings.ptAccumulatedFrames, n);
    }
    const Texels first = Accumulation();
    Camera nudged = camera;
    nudged.viewProj[3][0] = std::nextafter(nudged.viewProj[3][0], 1.0f);
    Frame(world, nudged);
    EXPECT_EQ(renderer->settings.ptAccumulatedFrames, 1u);

    renderer->ResetTemporalHistory();
    EXPECT_EQ(renderer->settings.ptAccumulatedFrames, 0u);
    for (int n = 0; n < 3; ++n) {
        Frame(world, camera);
    }
    const Texels second = Accumulation();
    ASSERT_EQ(first.data.size(), second.data.size());
    int different = 0;
    for (std::size_t i = 0; i < first.data.size(); ++i) {
        different += first.data[i] != second.data[i] ? 1 : 0;
    }
    EXPECT_EQ(different, 0);
}

// A patch of the diffuse ground in full sun: its pixels spread less as the
// samples grow (the noise of 16 samples is a quarter of one's).
TEST_F(PathTracerGpuTest, DiffusePlaneSpreadFallsWithSamples) {
    if (!StartTracing()) {
        return;
    }
    core::World world;
    BuildScene(world);
    const Camera camera = LookAt({-5.0f, 2.0f, 3.0f}, {-5.0f, 0.0f, -3.0f});
    // Differences of horizontal neighbours, relative to the mean: the
    // plane's own smooth shading gradient drops out, the noise stays.
    const auto spread = [&] {
        const Texels image = Accumulation();
        double sum = 0.0;
        double squares = 0.0;
        int n = 0;
        for (std::uint32_t y = 24; y < 34; ++y) {
            for (std::uint32_t x = 20; x < 44; ++x) {
                const double l = Luminance(image.At(x, y));
                const double d = l - Luminance(image.At(x + 1, y));
                sum += l;
                squares += d * d;
                ++n;
            }
        }
        return std::sqrt(squares / n) / std::max(sum / n, 1e-6);
    };
    Frame(world, camera);
    const double one = spread();
    for (int n = 1; n < 16; ++n) {
        Frame(world, camera);
    }
    const double sixteen = spread();
    EXPECT_GT(one, 0.0);
    EXPECT_LT(sixteen, one * 0.5) << "relative spread after 1 sample " << one << ", after 16 " << sixteen;
}

// Adaptive sampling with four dispatches a frame: the first four frames
// trace every pixel four times; after that the smooth sky skips the later
// dispatches, so its per-pixel counts lag behind the noisy ground's.
TEST_F(PathTracerGpuTest, AdaptiveSamplingSkipsConvergedPixels) {
    if (!StartTracing()) {
        return;
    }
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    EXPECT_EQ(console.Execute("r.pt.adaptive 8"), "r.pt.adaptive = 8.000000");
    EXPECT_EQ(console.Execute("r.pt.adaptive.max 4"), "r.pt.adaptive.max = 4");
    core::World world;
    BuildScene(world);
    const Camera camera = LookAt({0.0f, 1.5f, 4.0f}, {0.0f, 0.8f, -1.5f});
    for (int n = 0; n < 4; ++n) {
        Frame(world, camera);
        EXPECT_EQ(renderer->pathTracer->LastDispatchCount(), 4u);
    }
    Texels image = Accumulation();
    for (const glm::vec4& texel : image.data) {
        ASSERT_EQ(texel.a, 16.0f);
    }
    for (int n = 0; n < 4; ++n) {
        Frame(world, camera);
    }
    EXPECT_EQ(renderer->settings.ptAccumulatedFrames, 8u);
    image = Accumulation();
    float skyCount = 0.0f;
    float maxCount = 0.0f;
    for (std::uint32_t x = 0; x < 64; ++x) {
        skyCount = std::max(skyCount, image.At(x, 1).a);  // the top row is sky
    }
    for (const glm::vec4& texel : image.data) {
        EXPECT_LE(texel.a, 32.0f);
        maxCount = std::max(maxCount, texel.a);
    }
    EXPECT_LT(skyCount, 24.0f);
    EXPECT_GT(maxCount, skyCount);

    // Sensitivity on, max 0: one dispatch.
    EXPECT_EQ(console.Execute("r.pt.adaptive.max 0"), "r.pt.adaptive.max = 1");
    Frame(world, camera);
    EXPECT_EQ(renderer->pathTracer->LastDispatchCount(), 1u);
}

// A sample whose radiance is not finite (here a sun of infinite colour)
// counts as black instead of poisoning its pixel's average: the next sample
// of a sane sun lands in a finite average.
TEST_F(PathTracerGpuTest, NonFiniteSamplesCountAsBlack) {
    if (!StartTracing()) {
        return;
    }
    core::World world;
    BuildScene(world);
    const Camera camera = LookAt({0.0f, 1.5f, 4.0f}, {0.0f, 0.0f, -1.5f});
    const glm::vec3 colour = renderer->sunColor;
    renderer->sunColor = glm::vec3(std::numeric_limits<float>::infinity());
    Frame(world, camera);
    const auto allFinite = [](const Texels& image) {
        int bad = 0;
        for (const glm::vec4& t : image.data) {
            bad += std::isfinite(t.r) && std::isfinite(t.g) && std::isfinite(t.b) ? 0 : 1;
        }
        return bad;
    };
    const std::uint32_t groundX = 32;
    const std::uint32_t groundY = 33;  // lit ground in front of the box
    Texels image = Accumulation();
    EXPECT_EQ(allFinite(image), 0);
    EXPECT_EQ(Luminance(image.At(groundX, groundY)), 0.0f);
    renderer->sunColor = colour;
    Frame(world, camera);
    EXPECT_EQ(renderer->settings.ptAccumulatedFrames, 2u);
    image = Accumulation();
    EXPECT_EQ(allFinite(image), 0);
    EXPECT_GT(Luminance(image.At(groundX, groundY)), 0.0f);
}

// With TAA on (the default) the composite would show the TAA image, which
// the trace never touches: a traced frame must still present the traced
// picture.
TEST_F(PathTracerGpuTest, TracedPictureIsPresentedWithTaaOn) {
    renderer->settings.taa = true;
    renderer->settings.pathTracer = false;
    if (!StartTracing()) {
        return;
    }
    core::World world;
    BuildScene(world);
    const Camera camera = LookAt({0.0f, 1.5f, 4.0f}, {0.0f, 0.0f, -1.5f});
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kavo_pt_taa";
    std::filesystem::create_directories(dir);
    Frame(world, camera, nullptr, true);
    ASSERT_TRUE(renderer->CaptureSwapchainToPNG((dir / "raster.png").string()));
    EXPECT_EQ(core::ConsoleSystem::Get().Execute("r.pt 1"), "r.pt = 1");
    (void)core::ConsoleSystem::Get().Execute("r.pt.bounces 1");  // sky and sun only: far from the raster look
    Frame(world, camera, nullptr, true);
    ASSERT_TRUE(renderer->CaptureSwapchainToPNG((dir / "traced.png").string()));
    EXPECT_TRUE(renderer->pathTracer->CopiedThisFrame());
    const ImageDifference difference =
        CompareImages(LoadPng(dir / "raster.png"), LoadPng(dir / "traced.png"), 24);
    EXPECT_TRUE(difference.sameSize);
    EXPECT_GT(difference.fractionOver, 0.2) << "mean " << difference.meanAbsolute;
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kavo::test
