// Ray-traced reflections and refraction inside the renderer's frames on
// lavapipe, with the validation layer and its synchronization checks, at
// 96x64 with TAA off (no jitter), the other ray-traced effects off and fixed
// cameras. The reflection image is read back as RGBA16F.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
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
#include "engine/rhi/private/frame/gpu_profiler.h"
#include "engine/rhi/private/probes/reflection_probes.h"
#include "engine/rhi/private/raytracing/image_layout_transition.h"
#include "engine/rhi/private/raytracing/rt_reflections.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/settings/rt_reflection_commands.h"
#include "engine/rhi/private/sky/atmosphere_tables.h"
#include "engine/rhi/private/vulkan/commands/one_time_submit.h"
#include "engine/rhi/private/vulkan/commands/vulkan_command_buffer.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/private/vulkan/resources/vulkan_buffer.h"
#include "engine/rhi/renderer.h"
#include "engine/rhi/scene_ubo.h"
#include "tests/common/ci_requirement.h"
#include "tests/common/log_capture.h"
#include "tests/rhi/raytracing/rt_effect_test_support.h"
#include "tests/rhi/settings/expected_command_set.h"
#include "tests/rhi/synchronization_validation.h"
#include "tests/rhi/windowed_renderer.h"

namespace kavo::test {
namespace {

using rhi::Renderer;

using Camera = RTCamera;

void AddBox(core::World& world, const glm::vec3& centre, const glm::vec3& size, const glm::vec3& colour,
            float metallic, float roughness) {
    AddMaterialBox(world, centre, size, colour, metallic, roughness);
}

// A mirror floor (its top at y = 0) and an untextured red box standing on it.
void BuildMirrorScene(core::World& world) {
    AddBox(world, {0.0f, -0.25f, -2.0f}, {20.0f, 0.5f, 14.0f}, {1.0f, 1.0f, 1.0f}, 1.0f, 0.0f);
    AddBox(world, {0.0f, 0.5f, -2.0f}, {1.0f, 1.0f, 1.0f}, {1.0f, 0.0f, 0.0f}, 0.0f, 0.5f);
}
// From the mirror camera this floor point reflects the box's front face,
// about 0.56 m away along the reflected ray.
const glm::vec3 kFloorSeeingBox{0.0f, 0.0f, -1.0f};

// Red ground left of x = 0, green ground right of it, and a 4 mm glass pane
// 1 m above them.
void BuildGlassScene(core::World& world, bool withPane) {
    AddBox(world, {-3.0f, -0.25f, -2.0f}, {6.0f, 0.5f, 14.0f}, {1.0f, 0.0f, 0.0f}, 0.0f, 1.0f);
    AddBox(world, {3.0f, -0.25f, -2.0f}, {6.0f, 0.5f, 14.0f}, {0.0f, 1.0f, 0.0f}, 0.0f, 1.0f);
    if (withPane) {
        AddBox(world, {0.0f, 1.0f, -1.5f}, {8.0f, 0.004f, 6.0f}, {1.0f, 1.0f, 1.0f}, 0.0f, 0.0f);
    }
}
// Points of the pane whose straight-through view lands well inside the red
// and the green ground.
const glm::vec3 kPaneOverRed{-1.0f, 1.0f, -1.0f};
const glm::vec3 kPaneOverGreen{1.0f, 1.0f, -1.0f};

class RTReflectionsTest : public RTEffectWindowTest {
protected:
    RTReflectionsTest() { shareRendererInSuite = true; }

    // Listed out of the order they are made in: the start log shows the renderer's.
    std::vector<bool rhi::RendererSettings::*> TracedEffects() const override {
        using S = rhi::RendererSettings;
        return {&S::rtShadows, &S::rtRefraction, &S::rtReflections, &S::rtAo};
    }

    void StartTracingOrFail() override {
        RTEffectWindowTest::StartTracingOrFail();
        if (CannotGoOn()) {
            return;
        }
        ASSERT_TRUE(renderer->rtReflections->Effect().ready);
        ASSERT_TRUE(renderer->rtReflections->Effect().refractionReady);
        // Explicitly on: a software device may start with them off.
        renderer->settings.rtReflections = true;
        renderer->settings.rtRefraction = false;
    }

    std::vector<glm::vec4> ReadReflections() {
        const rhi::RTReflectionEffect& refl = renderer->rtReflections->Effect();
        return ReadHalfImage(refl.image.image.image, refl.image.size.width, refl.image.size.height);
    }

    // The sky-view table sampled as the sky shaders do (bilinear, clamped)
    // along the view ray of a pixel.
    glm::vec3 SkyAlongPixel(const std::vector<glm::vec4>& lut, const Camera& camera, glm::ivec2 pixel) const {
        const glm::vec2 uv = (glm::vec2(pixel) + 0.5f) / glm::vec2(windowWidth, windowHeight);
        const glm::vec4 far = glm::inverse(camera.viewProj) * glm::vec4(uv * 2.0f - 1.0f, 0.999f, 1.0f);
        const glm::vec3 d = glm::normalize(glm::vec3(far) / far.w - camera.eye);
        constexpr float kPi = 3.14159265358979f;
        float lon = std::atan2(d.z, d.x);
        if (lon < 0.0f) {
            lon += 2.0f * kPi;
        }
        const float lat = std::asin(std::clamp(d.y, -1.0f, 1.0f));
        const glm::vec2 t{lon / (2.0f * kPi), (lat + kPi * 0.5f) / kPi};
        constexpr int kW = 192;
        constexpr int kH = 108;
        const float x = t.x * kW - 0.5f;
        const float y = t.y * kH - 0.5f;
        const int x0 = static_cast<int>(std::floor(x));
        const int y0 = static_cast<int>(std::floor(y));
        const float fx = x - static_cast<float>(x0);
        const float fy = y - static_cast<float>(y0);
        const auto texel = [&lut](int tx, int ty) {
            tx = std::clamp(tx, 0, kW - 1);
            ty = std::clamp(ty, 0, kH - 1);
            return glm::vec3(lut[static_cast<std::size_t>(ty) * kW + static_cast<std::size_t>(tx)]);
        };
        return glm::mix(glm::mix(texel(x0, y0), texel(x0 + 1, y0), fx), glm::mix(texel(x0, y0 + 1), texel(x0 + 1, y0 + 1), fx),
                        fy);
    }

    Camera MirrorCamera() const { return WindowCamera({0.0f, 1.5f, 2.0f}, {0.0f, 0.0f, -1.0f}); }
    Camera GlassCamera() const { return WindowCamera({0.0f, 3.0f, 2.0f}, {0.0f, 0.0f, -1.5f}); }
};

// A device opened without ray tracing starts unlike the others: its own renderer.
class RTReflectionsWithoutRayTracingTest : public RTReflectionsTest {
protected:
    RTReflectionsWithoutRayTracingTest() { shareRendererInSuite = false; }
};

// Start-up logs reflections and refraction between RT AO and RT shadows;
// sky pixels carry the sky along their view ray every frame, unblended; a
// pixel without normal data keeps what it had; the zone runs every frame.
TEST_F(RTReflectionsTest, SkyPixelsAndPixelsWithoutSurfaceData) {
    if (!StartTracing()) {
        return;
    }
    const std::uint64_t sbt = ShaderBindingTableBytes(renderer->device->GetCaps(), 2, 1);
    const std::string reflectionsLine = "RT reflections ready (96x64 RGBA16F; SBT " + std::to_string(sbt) + " B)";
    const std::string refractionLine = "RT refraction ready (SBT " + std::to_string(sbt) + " B)";
    EXPECT_EQ(LinesInLogOrder(StartLog(), {"RT AO ready", reflectionsLine, refractionLine, "RT shadows ready"}),
              (std::vector<std::string>{"RT AO ready", reflectionsLine, refractionLine, "RT shadows ready"}));

    core::World scene;
    BuildMirrorScene(scene);
    const Camera camera = MirrorCamera();
    const glm::ivec2 sky{48, 1};
    const glm::ivec2 floor = PixelOf(camera, kFloorSeeingBox);
    const VkRect2D noNormals{{floor.x, floor.y}, {1, 1}};
    for (int n = 1; n <= 3; ++n) {
        Frame(scene, camera);
        const std::vector<glm::vec4> image = ReadReflections();
        const rhi::OwnedImage& lutImage = renderer->atmosphere->SkyViewLut();
        const std::vector<glm::vec4> lut = ReadHalfImage(lutImage.image, 192, 108);
        const glm::vec3 expected = SkyAlongPixel(lut, camera, sky);
        const glm::vec4 got = At(image, sky);
        ASSERT_GT(expected.b, 0.0f);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(got[c], expected[c], 0.02f * expected[c] + 1e-3f) << "frame " << n << " channel " << c;
        }
        EXPECT_EQ(got.a, 1.0f);
    }
    // Dropped normals: the floor pixel keeps its value exactly, frame after frame.
    const glm::vec4 before = At(ReadReflections(), floor);
    EXPECT_GT(before.a, 0.0f);
    for (int n = 0; n < 2; ++n) {
        Frame(scene, camera, DropNormals(noNormals));
        EXPECT_EQ(At(ReadReflections(), floor), before) << n;
    }
    EXPECT_EQ(LastUniforms().rtReflections, glm::vec4(1.0f, 1.0f, 0.0f, 0.0f));
    if (renderer->profiler->TimestampsUsable()) {
        bool found = false;
        for (const rhi::GPUProfileRow& row : renderer->profiler->Rows()) {
            found = found || row.name == "RT-Reflections";
        }
        EXPECT_TRUE(found) << renderer->FormatGPUProfile();
    }
}

// The mirror floor beside the red box: the floor pixel that sees the box in
// reflection turns red; with the ray shortened to 0.1 m it sees the sky. The
// box has no texture of its own: bindless slot 0 (white) times its red base
// colour. The temporal reset starts the image from 0 again.
TEST_F(RTReflectionsTest, MirrorFloorReflectsTheRedBoxWithinTheRayLength) {
    if (!StartTracing()) {
        return;
    }
    core::World scene;
    BuildMirrorScene(scene);
    const Camera camera = MirrorCamera();
    const glm::ivec2 floor = PixelOf(camera, kFloorSeeingBox);
    for (int n = 0; n < 12; ++n) {
        Frame(scene, camera);
    }
    const glm::vec4 reflected = At(ReadReflections(), floor);
    EXPECT_TRUE(Dominant(reflected, 0)) << Str(reflected);
    EXPECT_EQ(renderer->rtReflections->Effect().frameCounter, 12u);

    renderer->ResetTemporalHistory();
    EXPECT_EQ(renderer->rtReflections->Effect().frameCounter, 0u);
    for (const glm::vec4& texel : ReadReflections()) {
        ASSERT_EQ(texel, glm::vec4(0.0f));
    }
    EXPECT_EQ(core::ConsoleSystem::Get().Execute("r.rt.reflections.maxdist 0.1"), "r.rt.reflections.maxdist = 0.100000");
    for (int n = 0; n < 12; ++n) {
        Frame(scene, camera);
    }
    const glm::vec4 shortRay = At(ReadReflections(), floor);
    EXPECT_FALSE(Dominant(shortRay, 0)) << Str(shortRay);
    EXPECT_TRUE(Dominant(shortRay, 2, 1.2f)) << "the sky: " << Str(shortRay);
}

// Refraction with an index of 1 (stored as 1.01) looks straight through a
// thin pane: red over the red ground, green over the green, as the same view
// of the ground without the pane. Switching refraction on and off changes
// the image's meaning from the next frame, blending from what it held.
TEST_F(RTReflectionsTest, RefractionLooksThroughAThinPane) {
    if (!StartTracing()) {
        return;
    }
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    EXPECT_EQ(console.Execute("r.rt.refraction.ior 1"), "r.rt.refraction.ior = 1.010000");
    const Camera camera = GlassCamera();
    const glm::ivec2 overRed = PixelOf(camera, kPaneOverRed);
    const glm::ivec2 overGreen = PixelOf(camera, kPaneOverGreen);

    core::World pane;
    BuildGlassScene(pane, true);
    core::World bare;
    BuildGlassScene(bare, false);
    // Reflections first: the pane mirrors the sky.
    for (int n = 0; n < 10; ++n) {
        Frame(pane, camera);
    }
    const glm::vec4 reflecting = At(ReadReflections(), overRed);
    EXPECT_TRUE(Dominant(reflecting, 2, 1.2f)) << Str(reflecting);

    EXPECT_EQ(console.Execute("r.rt.refraction 1"), "r.rt.refraction = 1");
    Frame(pane, camera);
    const glm::vec4 firstRefracted = At(ReadReflections(), overRed);
    EXPECT_EQ(renderer->rtReflections->Effect().refractionFrameCounter, 1u);
    EXPECT_EQ(renderer->rtReflections->Effect().frameCounter, 10u);
    EXPECT_EQ(LastUniforms().rtReflections, glm::vec4(0.0f, 1.0f, 1.0f, 0.0f));
    for (int n = 0; n < 23; ++n) {
        Frame(pane, camera);
    }
    const std::vector<glm::vec4> throughPane = ReadReflections();
    EXPECT_TRUE(Dominant(At(throughPane, overRed), 0)) << Str(At(throughPane, overRed));
    EXPECT_TRUE(Dominant(At(throughPane, overGreen), 1)) << Str(At(throughPane, overGreen));
    // One refracted frame moved the reflection an eighth of the way towards
    // the refracted colour (nearly the same every frame on this smooth pane).
    const glm::vec4 converged = At(throughPane, overRed);
    const glm::vec4 blended = glm::mix(reflecting, converged, 0.125f);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(firstRefracted[c], blended[c], 0.05f * std::max(blended[c], converged[c]) + 2e-3f) << c;
    }

    renderer->ResetTemporalHistory();
    for (int n = 0; n < 24; ++n) {
        Frame(bare, camera);
    }
    const std::vector<glm::vec4> withoutPane = ReadReflections();
    EXPECT_TRUE(Dominant(At(withoutPane, overRed), 0)) << Str(At(withoutPane, overRed));
    EXPECT_TRUE(Dominant(At(withoutPane, overGreen), 1)) << Str(At(withoutPane, overGreen));

    // Off again: the next frame reflects, blending from the refracted content.
    EXPECT_EQ(console.Execute("r.rt.refraction 0"), "r.rt.refraction = 0");
    const std::uint32_t refracted = renderer->rtReflections->Effect().refractionFrameCounter;
    Frame(pane, camera);
    EXPECT_EQ(renderer->rtReflections->Effect().refractionFrameCounter, refracted);
    EXPECT_EQ(LastUniforms().rtReflections, glm::vec4(1.0f, 1.0f, 0.0f, 0.0f));
}

// Every face and mip of probe p's cube painted one colour, so that what
// the closest-hit shader samples names the probe.
void PaintProbe(rhi::vulkan::VulkanDevice& device, VkImage cubeArray, std::uint32_t probe, const glm::vec3& colour) {
    rhi::vulkan::OneTimeSubmit oneShot(device);
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 7, probe * 6, 6};
    VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    barrier.oldLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.srcAccessMask = VK_ACCESS_SHADER_READ_BIT;
    barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = cubeArray;
    barrier.subresourceRange = range;
    vkCmdPipelineBarrier(oneShot.Get(), VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0,
                         nullptr, 0, nullptr, 1, &barrier);
    const VkClearColorValue value{{colour.r, colour.g, colour.b, 1.0f}};
    vkCmdClearColorImage(oneShot.Get(), cubeArray, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &value, 1, &range);
    barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
    vkCmdPipelineBarrier(oneShot.Get(), VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                         nullptr, 0, nullptr, 1, &barrier);
    oneShot.SubmitAndWait();
}

// A metallic box seen in the mirror floor shows the environment the hit
// takes: with probes on and the hit inside none of their spheres, the
// nearest probe; inside one, that probe; with probes off, the sky.
TEST_F(RTReflectionsTest, HitsTakeTheNearestProbeOrTheSky) {
    if (!StartTracing()) {
        return;
    }
    const VkImage cubeArray = renderer->reflectionProbes->CubeArray().image;
    ASSERT_NE(cubeArray, VK_NULL_HANDLE);
    // The mips of the start-up capture are filtered before they are painted over.
    renderer->PrefilterCapturedReflectionProbes();
    renderer->device->WaitIdle();
    PaintProbe(*renderer->device, cubeArray, 0, {1.0f, 0.0f, 0.0f});
    PaintProbe(*renderer->device, cubeArray, 1, {0.0f, 1.0f, 0.0f});

    core::World scene;
    AddBox(scene, {0.0f, -0.25f, -2.0f}, {20.0f, 0.5f, 14.0f}, {1.0f, 1.0f, 1.0f}, 1.0f, 0.0f);
    AddBox(scene, {0.0f, 0.5f, -2.0f}, {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, 1.0f, 0.0f);
    const Camera camera = MirrorCamera();
    const glm::ivec2 floor = PixelOf(camera, kFloorSeeingBox);
    struct ProbeCase {
        const char* what;
        bool probesOn;
        glm::vec4 probe0, probe1;  // position, radius
        int channel;               // the dominant one
    };
    const ProbeCase cases[] = {
        {"outside both, probe 1 nearer", true, {100, 0, 0, 1}, {0, 0, 10, 1}, 1},
        {"outside both, probe 0 nearer", true, {0, 0, 10, 1}, {100, 0, 0, 1}, 0},
        {"inside probe 0 only, probe 1 nearer", true, {0, 0, 0, 50}, {0, 0.25f, -1.0f, 0.1f}, 0},
        {"probes off: the sky", false, {0, 0, 10, 1}, {100, 0, 0, 1}, 2},
    };
    for (const ProbeCase& c : cases) {
        renderer->settings.reflectionProbe = c.probesOn;
        renderer->settings.reflectionProbeCount = 2;
        renderer->settings.reflectionProbePositions[0] = glm::vec3(c.probe0);
        renderer->settings.reflectionProbeRadii[0] = c.probe0.w;
        renderer->settings.reflectionProbePositions[1] = glm::vec3(c.probe1);
        renderer->settings.reflectionProbeRadii[1] = c.probe1.w;
        renderer->ResetTemporalHistory();
        for (int n = 0; n < 10; ++n) {
            Frame(scene, camera);
        }
        const glm::vec4 seen = At(ReadReflections(), floor);
        EXPECT_TRUE(Dominant(seen, c.channel, c.channel == 2 ? 1.2f : 1.5f)) << c.what << ": " << Str(seen);
    }
}

// A device opened without ray tracing: the info line, the image at the
// render size cleared to 0 and bound at sky-set binding 5, the uniforms
// never asking for it; the commands still answer and store.
TEST_F(RTReflectionsWithoutRayTracingTest, WithoutRayTracingTheImageStaysClearAndCommandsAnswer) {
    LogCapture log;
    renderer->settings.deviceRayTracing = false;
    ASSERT_TRUE(InitializeRenderer());
    EXPECT_FALSE(renderer->device->GetCaps().rayTracing);
    // Off at start-up on a software device: not tried yet.
    EXPECT_FALSE(log.Contains("RT reflections"));
    const rhi::RTReflectionEffect& refl = renderer->rtReflections->Effect();
    EXPECT_FALSE(refl.ready);
    EXPECT_FALSE(refl.refractionReady);
    EXPECT_EQ(refl.image.size.width, 96u);
    EXPECT_EQ(refl.image.size.height, 64u);
    EXPECT_EQ(renderer->vk->skySetEffectBindings & (1u << 5), 1u << 5);
    renderer->settings.rtReflections = true;
    renderer->settings.rtRefraction = true;
    core::World scene;
    BuildMirrorScene(scene);
    for (int i = 0; i < 2; ++i) {
        Frame(scene, MirrorCamera());
    }
    // Tried once, on the first frame that wanted them.
    EXPECT_EQ(CountLines(log, "RT reflections: hardware not available — env-set stub only"), 1u);
    EXPECT_FALSE(log.Contains("RT reflections ready"));
    EXPECT_FALSE(log.Contains("RT refraction"));
    EXPECT_FALSE(refl.ready);
    EXPECT_FALSE(refl.refractionReady);
    EXPECT_EQ(LastUniforms().rtReflections, glm::vec4(0.0f, 1.0f, 0.0f, 0.0f));
    EXPECT_EQ(ReadReflections(), std::vector<glm::vec4>(96 * 64, glm::vec4(0.0f)));

    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    const std::vector<ReplyCase> cases = {
        {"r.rt.reflections", "r.rt.reflections = 1"},
        {"r.rt.reflections 0", "r.rt.reflections = 0"},
        {"r.rt.reflections false", "r.rt.reflections = 1"},
        {"r.rt.refraction", "r.rt.refraction = 1"},
        {"r.rt.refraction 0", "r.rt.refraction = 0"},
        {"r.rt.refraction.ior", "r.rt.refraction.ior = 1.500000"},
        {"r.rt.refraction.ior 1", "r.rt.refraction.ior = 1.010000"},
        {"r.rt.refraction.ior abc", "usage: r.rt.refraction.ior <float>"},
        {"r.rt.refraction.ior", "r.rt.refraction.ior = 1.010000"},
        {"r.rt.refraction.ior nan", "r.rt.refraction.ior = 1.010000"},
        {"r.rt.refraction.ior 1.33", "r.rt.refraction.ior = 1.330000"},
        {"r.rt.reflections.maxdist", "r.rt.reflections.maxdist = 100.000000"},
        {"r.rt.reflections.maxdist abc", "usage: r.rt.reflections.maxdist <float>"},
        {"r.rt.reflections.maxdist", "r.rt.reflections.maxdist = 100.000000"},
        {"r.rt.reflections.maxdist -5", "r.rt.reflections.maxdist = 0.100000"},
        {"r.rt.reflections.maxdist 42.5", "r.rt.reflections.maxdist = 42.500000"},
    };
    for (const ReplyCase& c : cases) {
        EXPECT_EQ(console.Execute(c.line), c.reply) << c.line;
    }
    EXPECT_FLOAT_EQ(renderer->settings.rtRefractionIor, 1.33f);
    EXPECT_FLOAT_EQ(renderer->settings.rtReflectionsMaxDistance, 42.5f);
    const std::vector<std::pair<std::string, std::string>> help =
        ExpectedHelpTexts({"r.rt.reflections", "r.rt.refraction", "r.rt.refraction.ior", "r.rt.reflections.maxdist"});
    for (const Renderer::Command& command : rhi::MakeRTReflectionCommands()) {
        const auto it = std::find_if(help.begin(), help.end(),
                                     [&command](const auto& entry) { return entry.first == command.name; });
        ASSERT_NE(it, help.end()) << command.name;
        EXPECT_EQ(command.help, it->second);
    }
}

}  // namespace
}  // namespace kavo::test
