// Screenshots of whole frames on lavapipe in an Xvfb window with validation:
// a cube standing on a plane casts a sun shadow onto it, and the sky follows
// the sun's elevation from high through the horizon to below it.

#include <gtest/gtest.h>

#include <SDL.h>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/components/render_components.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/camera_projection.h"
#include "engine/rhi/formats/image_decoder.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/device/vulkan_swapchain.h"
#include "engine/rhi/renderer.h"
#include "tests/common/log_capture.h"
#include "tests/common/mesh_entity.h"
#include "tests/common/temp_dir.h"
#include "tests/common/validation_log.h"
#include "tests/rhi/windowed_renderer.h"

namespace kavo::test {
namespace {

using rhi::Renderer;

constexpr unsigned kWidth = 96;
constexpr unsigned kHeight = 64;

/// A decoded RGBA screenshot.
struct Shot {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    /// Mean of r + g + b over the (2r+1)^2 pixels around (x, y), clamped to the image.
    [[nodiscard]] float Brightness(int x, int y, int r = 1) const {
        float sum = 0.0f;
        int count = 0;
        for (int py = y - r; py <= y + r; ++py) {
            for (int px = x - r; px <= x + r; ++px) {
                if (px < 0 || py < 0 || px >= width || py >= height) {
                    continue;
                }
                const std::size_t at = (static_cast<std::size_t>(py) * width + px) * 4;
                sum += static_cast<float>(rgba[at] + rgba[at + 1] + rgba[at + 2]);
                ++count;
            }
        }
        return count > 0 ? sum / static_cast<float>(count) : -1.0f;
    }
    [[nodiscard]] glm::ivec3 Colour(int x, int y) const {
        const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 4;
        return {rgba[at], rgba[at + 1], rgba[at + 2]};
    }
};

class RendererSkyShadowTest : public WindowedRendererTest {
protected:
    void SetUp() override {
        windowWidth = static_cast<int>(kWidth);
        windowHeight = static_cast<int>(kHeight);
        windowTitle = "sky and shadow test";
        // The engine's default cascade size: with the engine's projection the
        // nearest cascade covers over a hundred metres, and at a quarter of
        // this size the cube's shadow would be under two texels wide.
        shadowMapResolution = 0;
        checkShutdown = true;
        // The cascades are what these tests check; the fixture switches the
        // ray-traced sun shadows (on by default), which would take their
        // place, off.
        WindowedRendererTest::SetUp();
        ASSERT_TRUE(InitializeRenderer());
        // The world's own plane is the ground; the built-in one would fight it.
        renderer->settings.groundPlane = false;

        AddScaledMeshEntity(world, glm::vec3(0.0f), glm::vec3(20.0f, 1.0f, 20.0f),
                            core::MeshComponent{1, 0, true, false});

        AddMeshEntity(world, glm::vec3(0.0f, 0.5f, 0.0f), core::MeshComponent{0, 0, true, false});

        sun = world.CreateEntity();
        world.AddComponent(sun, core::DirectionalLight{glm::vec3(1.0f, 1.0f, 0.0f), glm::vec3(1.0f), 3.0f, true});
    }

    void SetSunDirection(const glm::vec3& direction) {
        world.GetComponent<core::DirectionalLight>(sun)->direction = direction;
    }

    /// The main loop's light gathering for the one sun of this world.
    void GatherSun() {
        world.ForEach<core::DirectionalLight>([this](EntityID, core::DirectionalLight& light) {
            renderer->sunDirection = light.direction;
            renderer->sunColor = light.color;
            renderer->sunIntensity = light.intensity;
            renderer->sunCastsShadows = light.castShadows;
        });
    }

    /// Renders a few frames from eye towards target and captures the last.
    Shot RenderAndCapture(const glm::vec3& eye, const glm::vec3& target, const std::string& name) {
        // The engine's one camera projection, which the cascade fitting assumes.
        const glm::mat4 projection = rhi::MakeCameraProjection(60.0f, static_cast<float>(kWidth), kHeight);
        viewProj = projection * glm::lookAtLH(eye, target, glm::vec3(0.0f, 1.0f, 0.0f));
        // The cascades and the sky-view table follow the camera and the sun
        // of the frame before, so the picture settles on the third frame.
        for (int frame = 0; frame < 3; ++frame) {
            renderer->BeginFrame();
            EXPECT_TRUE(renderer->IsFrameBegun());
            GatherSun();
            renderer->DrawScene(world, viewProj, eye, kNullEntity);
            if (frame == 2) {
                renderer->RequestSwapchainCapture();
            }
            renderer->EndFrame();
        }
        const std::string path = (dir.Path() / name).string();
        Shot shot;
        if (!renderer->CaptureSwapchainToPNG(path)) {
            ADD_FAILURE() << "capture failed";
            return shot;
        }
        int channels = 0;
        std::uint8_t* pixels = rhi::DecodeImageRGBA(path, &shot.width, &shot.height, &channels);
        if (pixels == nullptr) {
            ADD_FAILURE() << "capture unreadable";
            return shot;
        }
        shot.rgba.assign(pixels, pixels + static_cast<std::size_t>(shot.width) * shot.height * 4);
        std::free(pixels);
        return shot;
    }

    /// The pixel a world point lands on (Vulkan's y-down framebuffer).
    [[nodiscard]] glm::ivec2 PixelOf(const glm::vec3& point) const {
        const glm::vec4 clip = viewProj * glm::vec4(point, 1.0f);
        const glm::vec2 ndc = glm::vec2(clip) / clip.w;
        return {static_cast<int>((ndc.x * 0.5f + 0.5f) * kWidth), static_cast<int>((ndc.y * 0.5f + 0.5f) * kHeight)};
    }

    core::World world;
    EntityID sun{};
    glm::mat4 viewProj{1.0f};
    TempDir dir;
};

TEST_F(RendererSkyShadowTest, CubeCastsASunShadowOnThePlane) {
    // Sun at 45 degrees towards +x: the cube's shadow falls on the ground at
    // -x, between about x = -0.5 and -1.5 across the cube's depth. The cube
    // stands on the ground, so its shadow lies within a metre of it: the
    // nearest cascade spans over a hundred metres of depth, and a depth bias
    // sized to that range instead of to its texels would light it.
    SetSunDirection(glm::vec3(1.0f, 1.0f, 0.0f));
    // Both filters: nine taps (full) and four bilinear taps (lite).
    struct ShaderSet {
        const char* name;
        bool lite;
        const char* line;
    };
    for (const ShaderSet set : {ShaderSet{"full", false, "Scene shader: full (bindless)"},
                                ShaderSet{"lite", true, "Scene shader: lite (bindless)"}}) {
        SCOPED_TRACE(set.name);
        LogCapture log;
        renderer->settings.sceneLite = set.lite;
        renderer->device->WaitIdle();
        ASSERT_TRUE(renderer->CreateScenePipeline());
        ASSERT_TRUE(log.Has(set.line));
        const Shot shot =
            RenderAndCapture(glm::vec3(0.0f, 5.0f, -5.0f), glm::vec3(0.0f), std::string("shadow_") + set.name + ".png");
        ASSERT_EQ(shot.width, static_cast<int>(renderer->swapchain->GetExtent().width));
        ASSERT_FALSE(shot.rgba.empty());

        // Ground at the middle of the shadow, beside it (nearer the camera,
        // out of the cube's depth), beyond it and on the sun's side of the cube.
        const auto at = [&](float x, float z) {
            const glm::ivec2 p = PixelOf(glm::vec3(x, 0.0f, z));
            return shot.Brightness(p.x, p.y);
        };
        const float shade = at(-1.0f, 0.0f);
        const float beside = at(-1.0f, -1.2f);
        const float beyond = at(-2.6f, 0.0f);
        const float sunSide = at(1.6f, 0.0f);
        const std::string values =
            fmt::format("shade {} beside {} beyond {} sun side {}", shade, beside, beyond, sunSide);
        EXPECT_GT(beside, 150.0f) << values;
        EXPECT_LT(shade, 0.9f * beside) << values;
        EXPECT_LT(shade, 0.9f * beyond) << values;
        EXPECT_LT(shade, 0.9f * sunSide) << values;
    }
}

TEST_F(RendererSkyShadowTest, SkyFollowsTheSunFromHighToTheHorizonToBelowIt) {
    // Looking north and slightly up from just above the ground: the upper
    // part of the picture is sky. The sun moves in the east-west plane.
    const glm::vec3 eye(0.0f, 1.0f, -8.0f);
    const glm::vec3 target(0.0f, 2.0f, 0.0f);
    struct Elevation {
        const char* name;
        glm::vec3 direction;
    };
    const Elevation elevations[] = {
        {"high", glm::vec3(0.3f, 1.0f, 0.0f)},
        {"horizon", glm::vec3(1.0f, 0.0f, 0.0f)},
        {"below", glm::vec3(1.0f, -0.3f, 0.0f)},
    };
    std::vector<float> brightness;
    std::vector<glm::ivec3> colours;
    for (const Elevation& elevation : elevations) {
        SetSunDirection(elevation.direction);
        const Shot shot = RenderAndCapture(eye, target, std::string(elevation.name) + ".png");
        ASSERT_FALSE(shot.rgba.empty());
        // A point well up in the sky in front of the camera.
        const glm::ivec2 sky = PixelOf(eye + glm::normalize(glm::vec3(0.0f, 0.6f, 1.0f)) * 50.0f);
        ASSERT_GE(sky.x, 0);
        ASSERT_LT(sky.x, shot.width);
        ASSERT_GE(sky.y, 0);
        ASSERT_LT(sky.y, shot.height);
        brightness.push_back(shot.Brightness(sky.x, sky.y));
        colours.push_back(shot.Colour(sky.x, sky.y));
    }
    const auto describe = [&] {
        std::string text;
        for (std::size_t i = 0; i < colours.size(); ++i) {
            text += fmt::format("{}: ({}, {}, {}) ", elevations[i].name, colours[i].x, colours[i].y, colours[i].z);
        }
        return text;
    };
    // A blue daytime sky, dimmer with the sun at the horizon, dark below it.
    EXPECT_GT(colours[0].z, colours[0].x) << describe();
    EXPECT_GT(brightness[0], brightness[1]) << describe();
    EXPECT_GT(brightness[1], brightness[2]) << describe();
    EXPECT_NE(colours[0], colours[1]) << describe();
    EXPECT_NE(colours[1], colours[2]) << describe();
    EXPECT_LT(brightness[2], brightness[0] * 0.5f) << describe();
}

}  // namespace
}  // namespace kavo::test
