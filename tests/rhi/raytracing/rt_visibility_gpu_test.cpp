// Ray-traced ambient occlusion and sun shadows inside the renderer's frames
// on lavapipe, with the validation layer and its synchronization checks, at
// 96x64 with TAA off (no jitter) and a pinned sun. Each traced frame blends
// the new visibility in at 0.125, so a pixel whose every ray is blocked reads
// 0.875^n after n frames (to 8-bit rounding); pixels with nothing to trace
// are written 1 outright.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <glm/ext/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/console/console_system.h"
#include "engine/core/ecs/world.h"
#include "engine/core/render/draw_command.h"
#include "engine/rhi/buffer_usage.h"
#include "engine/rhi/camera_projection.h"
#include "engine/rhi/fonts/embedded_ui_font.h"
#include "engine/rhi/private/frame/gpu_profiler.h"
#include "engine/rhi/private/raytracing/image_layout_transition.h"
#include "engine/rhi/private/raytracing/rt_scene.h"
#include "engine/rhi/private/raytracing/rt_visibility.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/settings/rt_visibility_commands.h"
#include "engine/rhi/private/vulkan/commands/one_time_submit.h"
#include "engine/rhi/private/vulkan/commands/vulkan_command_buffer.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"
#include "engine/rhi/renderer.h"
#include "engine/rhi/scene_ubo.h"
#include "tests/common/ci_requirement.h"
#include "tests/common/image_compare.h"
#include "tests/common/log_capture.h"
#include "tests/common/temp_dir.h"
#include "tests/rhi/raytracing/rt_effect_test_support.h"
#include "tests/rhi/settings/expected_command_set.h"
#include "tests/rhi/synchronization_validation.h"

namespace kavo::test {
namespace {

using rhi::Renderer;

using Camera = RTCamera;

void AddBox(core::World& world, const glm::vec3& centre, const glm::vec3& size) {
    (void)AddTracedBox(world, centre, size);
}

// A closed room of six slabs around x, z in [-1, 1], y in [0, 1]: from
// inside, every ray shorter than the room's diagonal (3 m) hits a wall.
void BuildRoom(core::World& world) {
    AddBox(world, {0.0f, -0.2f, 0.0f}, {2.8f, 0.4f, 2.8f});
    AddBox(world, {0.0f, 1.2f, 0.0f}, {2.8f, 0.4f, 2.8f});
    AddBox(world, {-1.2f, 0.5f, 0.0f}, {0.4f, 1.8f, 2.8f});
    AddBox(world, {1.2f, 0.5f, 0.0f}, {0.4f, 1.8f, 2.8f});
    AddBox(world, {0.0f, 0.5f, -1.2f}, {2.8f, 1.8f, 0.4f});
    AddBox(world, {0.0f, 0.5f, 1.2f}, {2.8f, 1.8f, 0.4f});
}

// Open ground (a slab whose top is y = 0), a 1 m box standing on it and a
// thin box floating with its underside 1 m above the ground.
constexpr glm::vec3 kSun{0.0f, 1.0f, -0.6f};  // from behind the boxes, seen from the camera
void BuildOpenScene(core::World& world) {
    AddBox(world, {0.0f, -0.25f, -3.0f}, {20.0f, 0.5f, 14.0f});
    AddBox(world, {0.0f, 0.5f, -2.0f}, {1.0f, 1.0f, 1.0f});
    AddBox(world, {2.5f, 1.1f, -3.0f}, {1.5f, 0.2f, 1.5f});
}

// Points of the open scene and what the sun does there.
const glm::vec3 kShadowedGround{0.0f, 0.0f, -1.2f};     // behind the standing box
const glm::vec3 kOpenGround{-2.5f, 0.0f, -1.0f};         // nothing within the AO radius or towards the sun
const glm::vec3 kUnderFloatingBox{2.5f, 0.0f, -2.3f};    // the floating box is 1 m up the sun ray
const glm::vec3 kFaceAwayFromSun{0.0f, 0.5f, -1.5f};     // the standing box's face towards the camera

// 8-bit value after n blends of a blocked ray over a clear history.
int BlockedAfter(int frames) {
    int q = 255;
    for (int i = 0; i < frames; ++i) {
        q = static_cast<int>(std::lround(q / 255.0 * 0.875 * 255.0));
    }
    return q;
}

class RTVisibilityTest : public RTEffectWindowTest {
protected:
    RTVisibilityTest() { shareRendererInSuite = true; }

    std::vector<bool rhi::RendererSettings::*> TracedEffects() const override {
        return {&rhi::RendererSettings::rtAo, &rhi::RendererSettings::rtShadows};
    }

    // Requires both effects to have come up, and pins the sun.
    void StartTracingOrFail() override {
        RTEffectWindowTest::StartTracingOrFail();
        if (CannotGoOn()) {
            return;
        }
        // A software device starts both effects off.
        renderer->settings.rtAo = true;
        renderer->settings.rtShadows = true;
        ASSERT_TRUE(renderer->rtVisibility->AO().ready);
        ASSERT_TRUE(renderer->rtVisibility->Shadows().ready);
        renderer->sunDirection = kSun;
    }

    std::vector<std::uint8_t> Read(const rhi::RTVisibilityEffect& effect) {
        rhi::vulkan::VulkanDevice& device = *renderer->device;
        const std::uint32_t w = effect.image.size.width;
        const std::uint32_t h = effect.image.size.height;
        auto buffer = device.CreateBuffer(rhi::BufferUsage::Storage | rhi::BufferUsage::GpuOnly,
                                          static_cast<std::uint64_t>(w) * h, nullptr);
        EXPECT_NE(buffer, nullptr);
        if (!buffer) {
            return {};
        }
        {
            rhi::vulkan::OneTimeSubmit oneShot(device);
            const rhi::ImageLayoutTransition transition(effect.image.image.image, oneShot.Get());
            transition.Record(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                              VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_TRANSFER_READ_BIT,
                              VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
            VkBufferImageCopy region{};
            region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            region.imageExtent = {w, h, 1};
            vkCmdCopyImageToBuffer(oneShot.Get(), effect.image.image.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                   buffer->GetHandle(), 1, &region);
            transition.Record(VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                              VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                              VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT);
            oneShot.SubmitAndWait();
        }
        std::vector<std::uint8_t> texels(static_cast<std::size_t>(w) * h);
        EXPECT_TRUE(buffer->ReadbackData(texels.data(), texels.size(), 0));
        return texels;
    }

    int At(const std::vector<std::uint8_t>& texels, glm::ivec2 pixel) const {
        return texels.at(static_cast<std::size_t>(pixel.y) * static_cast<std::size_t>(windowWidth) +
                         static_cast<std::size_t>(pixel.x));
    }

    Camera OpenCamera() const { return WindowCamera({0.0f, 1.5f, 4.0f}, {0.0f, 0.0f, -1.5f}); }
    Camera RoomCamera() const { return WindowCamera({0.0f, 0.6f, 0.8f}, {0.0f, 0.3f, -1.0f}); }
};

// A device opened without ray tracing starts unlike the others: its own renderer.
class RTVisibilityWithoutRayTracingTest : public RTVisibilityTest {
protected:
    RTVisibilityWithoutRayTracingTest() { shareRendererInSuite = false; }
};

// From inside a closed room every AO ray is blocked, so every pixel follows
// 1, 0.875, 0.766, ... frame by frame, including pixels whose normal data
// was dropped (they take the normal from the depth of their neighbours).
// Start-up names the render size and the binding-table figures, and both
// passes run in their own GPU zones.
TEST_F(RTVisibilityTest, AmbientOcclusionConvergesGeometricallyInAClosedRoom) {
    if (!StartTracing()) {
        return;
    }
    const rhi::vulkan::DeviceCaps& caps = renderer->device->GetCaps();
    const std::uint64_t sbt = ShaderBindingTableBytes(caps, 1, 1);
    EXPECT_TRUE(StartLogHas("RT AO ready (96x64 R8_UNORM; SBT " + std::to_string(sbt) + " B; handleSize " +
                            std::to_string(caps.shaderGroupHandleSize) + ", baseAlign " +
                            std::to_string(caps.shaderGroupBaseAlignment) + ")"));
    EXPECT_TRUE(StartLogHas("RT shadows ready (96x64 R8_UNORM; SBT " + std::to_string(sbt) + " B)"));

    renderer->settings.rtAoRadius = 4.0f;
    core::World room;
    BuildRoom(room);
    const Camera camera = RoomCamera();
    const VkRect2D noNormals{{40, 20}, {16, 16}};
    for (int n = 1; n <= 4; ++n) {
        Frame(room, camera, DropNormals(noNormals));
        const std::vector<std::uint8_t> ao = Read(renderer->rtVisibility->AO());
        ASSERT_EQ(ao.size(), 96u * 64u);
        const int expected = BlockedAfter(n);
        int wrong = 0;
        for (const std::uint8_t texel : ao) {
            wrong += std::abs(texel - expected) > 1 ? 1 : 0;
        }
        EXPECT_EQ(wrong, 0) << "frame " << n << ": expected " << expected << ", e.g. the dropped-normal pixel "
                            << static_cast<int>(ao[28 * 96 + 48]) << ", the corner " << static_cast<int>(ao[0]);
    }
    EXPECT_EQ(renderer->rtVisibility->AO().frameCounter, 4u);
    if (renderer->profiler->TimestampsUsable()) {
        for (const char* zone : {"RT-AO", "RT-Shadows"}) {
            bool found = false;
            for (const rhi::GPUProfileRow& row : renderer->profiler->Rows()) {
                found = found || row.name == zone;
            }
            EXPECT_TRUE(found) << zone << "\n" << renderer->FormatGPUProfile();
        }
    }
}

// The open scene, pixel by pixel: what has nothing to trace is exactly 1
// every frame; a shadowed pixel darkens by 0.875 per frame; short rays see
// nothing; switching the shadows off, a frame with nothing to trace, or one
// that draws no scene, leaves the images as they were.
TEST_F(RTVisibilityTest, OpenScenePixelsFollowTheirRays) {
    if (!StartTracing()) {
        return;
    }
    core::World scene;
    BuildOpenScene(scene);
    const Camera camera = OpenCamera();
    const glm::ivec2 shadowed = PixelOf(camera, kShadowedGround);
    const glm::ivec2 open = PixelOf(camera, kOpenGround);
    const glm::ivec2 underFloating = PixelOf(camera, kUnderFloatingBox);
    const glm::ivec2 facingAway = PixelOf(camera, kFaceAwayFromSun);
    const glm::ivec2 sky{48, 1};
    // The normals of a patch of shadowed ground are dropped: nothing to shadow there.
    const glm::ivec2 dropped = PixelOf(camera, kShadowedGround + glm::vec3(0.3f, 0.0f, 0.0f));
    const VkRect2D noNormals{{dropped.x, dropped.y}, {1, 1}};

    // Short shadow rays: the box 1 m up casts nothing; short AO rays: open ground stays open.
    renderer->settings.rtShadowsMaxDistance = 0.1f;
    renderer->settings.rtAoRadius = 0.01f;
    for (int n = 1; n <= 3; ++n) {
        Frame(scene, camera, DropNormals(noNormals));
        const std::vector<std::uint8_t> ao = Read(renderer->rtVisibility->AO());
        const std::vector<std::uint8_t> shadow = Read(renderer->rtVisibility->Shadows());
        for (const glm::ivec2 pixel : {underFloating, shadowed}) {
            EXPECT_EQ(At(shadow, pixel), 255) << n << " at " << pixel.x << "," << pixel.y;
        }
        EXPECT_EQ(At(ao, open), 255) << n;
        EXPECT_EQ(At(ao, sky), 255) << n;
    }

    renderer->settings.rtShadowsMaxDistance = 1000.0f;
    renderer->settings.rtAoRadius = 0.5f;
    for (int n = 1; n <= 3; ++n) {
        Frame(scene, camera, DropNormals(noNormals));
        const std::vector<std::uint8_t> ao = Read(renderer->rtVisibility->AO());
        const std::vector<std::uint8_t> shadow = Read(renderer->rtVisibility->Shadows());
        EXPECT_NEAR(At(shadow, underFloating), BlockedAfter(n), 1) << n;
        EXPECT_NEAR(At(shadow, shadowed), BlockedAfter(n), 1) << n;
        for (const glm::ivec2 pixel : {sky, facingAway, open, dropped}) {
            EXPECT_EQ(At(shadow, pixel), 255) << n << " at " << pixel.x << "," << pixel.y;
        }
        EXPECT_EQ(At(ao, sky), 255) << n;
        EXPECT_EQ(At(ao, open), 255) << n;
    }
    EXPECT_EQ(LastUniforms().rtShadows.x, 1.0f);

    // Off: the image stays, and the scene goes back to the cascades.
    const std::vector<std::uint8_t> frozen = Read(renderer->rtVisibility->Shadows());
    EXPECT_EQ(core::ConsoleSystem::Get().Execute("r.rt.shadows 0"), "r.rt.shadows = 0");
    Frame(scene, camera);
    EXPECT_EQ(Read(renderer->rtVisibility->Shadows()), frozen);
    EXPECT_EQ(LastUniforms().rtShadows.x, 0.0f);
    EXPECT_EQ(core::ConsoleSystem::Get().Execute("r.rt.shadows 1"), "r.rt.shadows = 1");

    // Nothing to gather: neither effect traces.
    const std::vector<std::uint8_t> aoBefore = Read(renderer->rtVisibility->AO());
    core::World empty;
    Frame(empty, camera);
    EXPECT_EQ(renderer->rtScene->InstanceCount(), 0u);
    EXPECT_EQ(Read(renderer->rtVisibility->AO()), aoBefore);
    EXPECT_EQ(Read(renderer->rtVisibility->Shadows()), frozen);

    // A frame that draws no scene builds no structure: the last one, traced
    // against this frame's cleared depth, would wash the shadows out.
    Frame(scene, camera);
    const std::vector<std::uint8_t> traced = Read(renderer->rtVisibility->Shadows());
    ASSERT_LT(At(traced, shadowed), 255);
    const std::uint32_t tracedFrames = renderer->rtVisibility->Shadows().frameCounter;
    renderer->BeginFrame();
    ASSERT_TRUE(renderer->IsFrameBegun());
    renderer->EndFrame();
    renderer->device->WaitIdle();
    EXPECT_EQ(renderer->rtScene->InstanceCount(), 0u);
    EXPECT_EQ(renderer->rtVisibility->Shadows().frameCounter, tracedFrames);
    EXPECT_EQ(Read(renderer->rtVisibility->Shadows()), traced);
}

// A capture after the temporal reset does not depend on what came before:
// the open scene n frames after a reset that followed the dark room reads as
// the open scene n frames after start-up.
TEST_F(RTVisibilityTest, ResetTemporalHistoryRestartsFromAFreshStart) {
    if (!StartTracing()) {
        return;
    }
    core::World scene;
    BuildOpenScene(scene);
    core::World room;
    BuildRoom(room);
    constexpr int kFrames = 3;
    for (int i = 0; i < kFrames; ++i) {
        Frame(scene, OpenCamera());
    }
    const std::vector<std::uint8_t> freshAO = Read(renderer->rtVisibility->AO());
    const std::vector<std::uint8_t> freshShadows = Read(renderer->rtVisibility->Shadows());

    for (int i = 0; i < 4; ++i) {
        Frame(room, RoomCamera());
    }
    renderer->ResetTemporalHistory();
    EXPECT_EQ(renderer->rtVisibility->AO().frameCounter, 0u);
    EXPECT_EQ(renderer->rtVisibility->Shadows().frameCounter, 0u);
    for (int i = 0; i < kFrames; ++i) {
        Frame(scene, OpenCamera());
    }
    EXPECT_EQ(Read(renderer->rtVisibility->AO()), freshAO);
    EXPECT_EQ(Read(renderer->rtVisibility->Shadows()), freshShadows);
}

// The raw AO view is grey in every pixel: the game's screens on the virtual
// canvas (a HUD bar here) do not paint over it, while the window-pixel
// panels the developer switches it off from still draw. With the view off
// the same bar shows, so the HUD was there to hide.
TEST_F(RTVisibilityTest, AOViewIsGreyUnderTheHudButKeepsTheDeveloperPanels) {
    if (!StartTracing()) {
        return;
    }
    const auto font = rhi::GetEmbeddedUIFont();
    ASSERT_TRUE(renderer->LoadFontFromMemory(font.data(), font.size(), 16.0f, 256));
    std::vector<core::DrawCommand> hud;
    hud.emplace_back(core::FilledRectData{{0, 0, 1920, 300}, {0.2f, 0.9f, 0.3f, 1}});
    std::vector<core::DrawCommand> panel;
    panel.emplace_back(core::FilledRectData{{80, 48, 16, 16}, {0.2f, 0.4f, 1.0f, 1}});
    core::World scene;
    BuildOpenScene(scene);
    TempDir dir;
    const auto capture = [&](bool view, const char* name) {
        renderer->settings.rtAoViz = view;
        for (int frame = 0; frame < 2; ++frame) {
            Frame(scene, OpenCamera(), [&](VkCommandBuffer) {
                renderer->SubmitUI({&hud, false});
                renderer->SubmitUI({&panel, true});
                if (frame == 1) {
                    renderer->RequestSwapchainCapture();
                }
            });
        }
        EXPECT_TRUE(renderer->CaptureSwapchainToPNG(dir / name)) << name;
        return LoadPng(dir / name);
    };
    const auto colourAt = [](const RgbaImage& image, int x, int y) {
        const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
        return glm::ivec3(p[0], p[1], p[2]);
    };

    const RgbaImage picture = capture(false, "picture.png");
    ASSERT_EQ(picture.width, 96);
    const glm::ivec3 bar = colourAt(picture, 10, 10);
    EXPECT_GT(bar.g - bar.r, 100) << "the HUD bar is missing from the picture";

    const RgbaImage view = capture(true, "ao_view.png");
    ASSERT_EQ(view.width, 96);
    ASSERT_EQ(view.height, 64);
    int coloured = 0;
    for (int y = 0; y < view.height; ++y) {
        for (int x = 0; x < view.width; ++x) {
            const glm::ivec3 c = colourAt(view, x, y);
            const bool inPanel = x >= 80 && y >= 48;
            coloured += (!inPanel && (c.r != c.g || c.g != c.b)) ? 1 : 0;
        }
    }
    EXPECT_EQ(coloured, 0) << "pixels of the AO view with a colour, e.g. under the HUD bar " << colourAt(view, 10, 10).r
                           << "," << colourAt(view, 10, 10).g << "," << colourAt(view, 10, 10).b;
    const glm::ivec3 developer = colourAt(view, 88, 56);
    EXPECT_GT(developer.b - developer.r, 100) << "the developer panel is missing from the AO view";
}

// With TAA jittering the depth buffer, the standing box of the open scene
// after its AO has settled: its open top reads like open ground, and the
// foot of its face and the ground right before it darken towards what a
// corner leaves of a cosine-weighted hemisphere within 0.5 m (about 0.55 to
// 0.65 at these pixels), with no speckle left.
TEST_F(RTVisibilityTest, OpenTopsStayOpenAndTheFootOfAWallDarkens) {
    if (!StartTracing()) {
        return;
    }
    renderer->settings.taa = true;
    renderer->settings.rtAoRadius = 0.5f;
    core::World scene;
    BuildOpenScene(scene);
    const Camera camera = OpenCamera();
    for (int i = 0; i < 40; ++i) {
        Frame(scene, camera);
    }
    const std::vector<std::uint8_t> ao = Read(renderer->rtVisibility->AO());
    EXPECT_EQ(At(ao, PixelOf(camera, {0.0f, 1.0f, -2.1f})), 255) << "the box's top";
    EXPECT_EQ(At(ao, PixelOf(camera, kOpenGround)), 255) << "open ground";
    const int foot = At(ao, PixelOf(camera, {0.0f, 0.05f, -1.5f}));
    const int before = At(ao, PixelOf(camera, {0.0f, 0.0f, -1.4f}));
    EXPECT_GE(foot, 120);
    EXPECT_LE(foot, 175) << "the foot of the box's face";
    EXPECT_LE(before, 205) << "the ground before the box";
    // Settled: the pixels beside the foot along the wall agree.
    const glm::ivec2 left = PixelOf(camera, {-0.25f, 0.05f, -1.5f});
    const glm::ivec2 right = PixelOf(camera, {0.25f, 0.05f, -1.5f});
    EXPECT_NEAR(At(ao, left), foot, 25);
    EXPECT_NEAR(At(ao, right), foot, 25);
}

// A device opened without ray tracing: both images exist at the render size,
// cleared to 1 and bound where the scene reads them. Switched on, each
// effect tries once, on the next frame, says why it cannot come up and is
// never tried again; neither is ready, so the uniforms keep the cascades;
// the commands still answer and store.
TEST_F(RTVisibilityWithoutRayTracingTest, WithoutRayTracingTheImagesStayNeutral) {
    LogCapture log;
    renderer->settings.deviceRayTracing = false;
    ASSERT_TRUE(InitializeRenderer());
    EXPECT_FALSE(renderer->device->GetCaps().rayTracing);
    // Off at start-up on a software device: not tried yet.
    EXPECT_FALSE(log.Contains("hardware not available"));
    EXPECT_FALSE(log.Contains("RT AO ready"));
    for (const rhi::RTVisibilityEffect* effect : {&renderer->rtVisibility->AO(), &renderer->rtVisibility->Shadows()}) {
        EXPECT_FALSE(effect->ready);
        EXPECT_EQ(effect->image.size.width, 96u);
        EXPECT_EQ(effect->image.size.height, 64u);
        EXPECT_EQ(Read(*effect), std::vector<std::uint8_t>(96 * 64, 255));
    }
    // Sky-set bindings 4 (AO) and 6 (shadows) hold the effects' images.
    EXPECT_EQ(renderer->vk->skySetEffectBindings & 0x50u, 0x50u);

    core::World scene;
    BuildOpenScene(scene);
    renderer->settings.rtAo = true;
    renderer->settings.rtShadows = true;
    for (int i = 0; i < 3; ++i) {
        Frame(scene, OpenCamera());
    }
    EXPECT_EQ(CountLines(log, "RT AO: hardware not available — composite binding stub only"), 1u);
    EXPECT_EQ(CountLines(log, "RT shadows: hardware not available — env-set stub only"), 1u);
    EXPECT_EQ(renderer->optionalFeatures.Of(rhi::OptionalFeature::RtAo), rhi::OptionalFeatureState::Failed);
    EXPECT_EQ(renderer->optionalFeatures.Of(rhi::OptionalFeature::RtShadows), rhi::OptionalFeatureState::Failed);
    EXPECT_EQ(LastUniforms().rtShadows.x, 0.0f);
    EXPECT_EQ(renderer->rtVisibility->AO().frameCounter, 0u);
    EXPECT_EQ(renderer->rtVisibility->Shadows().frameCounter, 0u);
    EXPECT_EQ(Read(renderer->rtVisibility->AO()), std::vector<std::uint8_t>(96 * 64, 255));
    EXPECT_EQ(Read(renderer->rtVisibility->Shadows()), std::vector<std::uint8_t>(96 * 64, 255));
    // Back as the software device started them, for the replies below.
    renderer->settings.rtAo = false;
    renderer->settings.rtShadows = false;

    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    const std::vector<ReplyCase> cases = {
        {"r.rt.ao", "r.rt.ao = 0"},  // a software device starts it off
        {"r.rt.ao 1", "r.rt.ao = 1"},
        {"r.rt.ao 0", "r.rt.ao = 0"},
        {"r.rt.ao false", "r.rt.ao = 1"},
        {"r.rt.ao.viz", "r.rt.ao.viz = 0"},
        {"r.rt.ao.viz 1", "r.rt.ao.viz = 1"},
        {"r.rt.ao.viz 0", "r.rt.ao.viz = 0"},
        {"r.rt.ao.radius", "r.rt.ao.radius = 0.500000"},
        {"r.rt.ao.radius 0", "r.rt.ao.radius = 0.010000"},
        {"r.rt.ao.radius abc", "usage: r.rt.ao.radius <float>"},
        {"r.rt.ao.radius 1.25", "r.rt.ao.radius = 1.250000"},
        {"r.rt.ao.radius nan", "r.rt.ao.radius = 0.010000"},
        {"r.rt.ao.radius -3", "r.rt.ao.radius = 0.010000"},
        {"r.rt.shadows", "r.rt.shadows = 0"},
        {"r.rt.shadows 1", "r.rt.shadows = 1"},
        {"r.rt.shadows 0", "r.rt.shadows = 0"},
        {"r.rt.shadows false", "r.rt.shadows = 1"},
        {"r.rt.shadows.maxdist", "r.rt.shadows.maxdist = 1000.000000"},
        {"r.rt.shadows.maxdist 0", "r.rt.shadows.maxdist = 0.100000"},
        {"r.rt.shadows.maxdist abc", "usage: r.rt.shadows.maxdist <float>"},
        {"r.rt.shadows.maxdist", "r.rt.shadows.maxdist = 0.100000"},
        {"r.rt.shadows.maxdist 250", "r.rt.shadows.maxdist = 250.000000"},
    };
    for (const ReplyCase& c : cases) {
        EXPECT_EQ(console.Execute(c.line), c.reply) << c.line;
    }
    EXPECT_EQ(renderer->settings.rtAoRadius, 0.01f);
    EXPECT_EQ(renderer->settings.rtShadowsMaxDistance, 250.0f);

    const std::vector<std::pair<std::string, std::string>> help =
        ExpectedHelpTexts({"r.rt.ao", "r.rt.ao.viz", "r.rt.ao.radius", "r.rt.shadows", "r.rt.shadows.maxdist"});
    const std::vector<std::pair<std::string, std::string>> registered = HelpTexts(rhi::MakeRTVisibilityCommands());
    EXPECT_EQ(registered, help);
}

}  // namespace
}  // namespace kavo::test
