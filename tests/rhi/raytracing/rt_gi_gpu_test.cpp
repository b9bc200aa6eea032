// Ray-traced diffuse GI and its denoiser inside the renderer's frames on
// lavapipe, with the validation layer and its synchronization checks, at
// 96x54 with TAA off (no jitter), the other ray-traced effects off, a pinned
// sun and fixed cameras. The GI image and the denoiser's images are read
// back as RGBA16F.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/console/console_system.h"
#include "engine/rhi/private/frame/gpu_profiler.h"
#include "engine/rhi/private/raytracing/rt_diffuse_gi.h"
#include "engine/rhi/private/raytracing/rt_gi_effect.h"
#include "engine/rhi/private/settings/rt_gi_commands.h"
#include "tests/common/ci_requirement.h"
#include "tests/common/log_capture.h"
#include "tests/rhi/raytracing/rt_effect_test_support.h"
#include "tests/rhi/settings/expected_command_set.h"

namespace kavo::test {
namespace {

using rhi::Renderer;

// A white floor (top at y = 0) and, standing on it along z, a red wall whose
// face at x = -1 looks towards +x; the sun lights that face and the floor.
constexpr glm::vec3 kSun{1.0f, 0.8f, 0.2f};
void BuildWallScene(core::World& world, bool withFloor) {
    if (withFloor) {
        AddMaterialBox(world, {0.0f, -0.25f, -3.0f}, {12.0f, 0.5f, 12.0f}, {1.0f, 1.0f, 1.0f}, 0.0f, 1.0f);
    }
    AddMaterialBox(world, {-1.1f, 1.0f, -3.0f}, {0.2f, 2.0f, 12.0f}, {1.0f, 0.0f, 0.0f}, 0.0f, 1.0f);
}
// Floor points 0.15 m and 3.5 m from the wall's face.
const glm::vec3 kFloorNearWall{-0.85f, 0.0f, -2.5f};
const glm::vec3 kFloorFarFromWall{2.5f, 0.0f, -2.5f};

class RTGITest : public RTEffectWindowTest {
protected:
    RTGITest() { shareRendererInSuite = true; }

    std::vector<bool rhi::RendererSettings::*> TracedEffects() const override {
        return {&rhi::RendererSettings::rtGi, &rhi::RendererSettings::rtShadows};
    }

    void SetUp() override {
        windowWidth = 96;
        windowHeight = 54;
        RTEffectWindowTest::SetUp();
    }

    void StartTracingOrFail() override {
        RTEffectWindowTest::StartTracingOrFail();
        if (CannotGoOn()) {
            return;
        }
        ASSERT_TRUE(renderer->rtGI->Effect().ready);
        ASSERT_TRUE(renderer->rtGI->Effect().denoiser.ready);
        // Explicitly on: a software device starts with GI off.
        renderer->settings.rtGi = true;
        renderer->sunDirection = kSun;
    }

    const rhi::RTGIEffect& GI() const { return renderer->rtGI->Effect(); }

    std::vector<glm::vec4> ReadGI() {
        return ReadHalfImage(GI().image.image.image, GI().image.size.width, GI().image.size.height);
    }
    std::vector<glm::vec4> ReadPing(const rhi::OwnedImage& image) {
        return ReadHalfImage(image.image, GI().denoiser.size.width, GI().denoiser.size.height, VK_IMAGE_LAYOUT_GENERAL);
    }

    // The mean of the 3x3 pixels around one: a single GI sample per frame is noisy.
    glm::vec4 Around(const std::vector<glm::vec4>& texels, glm::ivec2 pixel) const {
        glm::vec4 sum(0.0f);
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                sum += At(texels, pixel + glm::ivec2(dx, dy));
            }
        }
        return sum / 9.0f;
    }

    RTCamera WallCamera() const { return WindowCamera({2.0f, 2.5f, 1.5f}, {0.0f, 0.0f, -3.0f}); }
};

// A device opened without ray tracing starts unlike the others: its own renderer.
class RTGIWithoutRayTracingTest : public RTGITest {
protected:
    RTGIWithoutRayTracingTest() { shareRendererInSuite = false; }
};

// Start-up logs RT GI and then its denoiser after RT shadows; the floor
// beside the red wall gathers red light, the floor far from it does not; the
// zone runs every frame and the uniforms ask for the GI while it traces.
TEST_F(RTGITest, FloorBesideARedWallGathersRedLight) {
    if (!StartTracing()) {
        return;
    }
    const std::uint64_t sbt = ShaderBindingTableBytes(renderer->device->GetCaps(), 3, 2);
    const std::string readyLine = "RT GI ready (96x54 RGBA16F; SBT " + std::to_string(sbt) + " B)";
    const std::string denoiserLine = "RT GI denoiser ready (3 a-trous passes)";
    EXPECT_EQ(LinesInLogOrder(StartLog(), {"RT shadows ready", readyLine, denoiserLine}),
              (std::vector<std::string>{"RT shadows ready", readyLine, denoiserLine}));

    core::World scene;
    BuildWallScene(scene, true);
    const RTCamera camera = WallCamera();
    for (int n = 0; n < 16; ++n) {
        Frame(scene, camera);
    }
    EXPECT_EQ(GI().frameCounter, 16u);
    const std::vector<glm::vec4> gi = ReadGI();
    const glm::vec4 near = Around(gi, PixelOf(camera, kFloorNearWall));
    const glm::vec4 far = Around(gi, PixelOf(camera, kFloorFarFromWall));
    EXPECT_TRUE(Dominant(near, 0)) << "near the wall " << Str(near);
    EXPECT_FALSE(Dominant(far, 0, 1.0f)) << "far from the wall " << Str(far);
    EXPECT_GT(near.r - std::max(near.g, near.b), far.r - std::max(far.g, far.b));
    EXPECT_EQ(LastUniforms().rtGI, glm::vec4(1.0f, 1.0f, 0.0f, 0.0f));
    if (renderer->profiler->TimestampsUsable()) {
        bool found = false;
        for (const rhi::GPUProfileRow& row : renderer->profiler->Rows()) {
            found = found || row.name == "RT-GI";
        }
        EXPECT_TRUE(found) << renderer->FormatGPUProfile();
    }

    // Off: nothing traces and the scene no longer reads it.
    EXPECT_EQ(core::ConsoleSystem::Get().Execute("r.rt.gi 0"), "r.rt.gi = 0");
    Frame(scene, camera);
    EXPECT_EQ(GI().frameCounter, 16u);
    EXPECT_EQ(ReadGI(), gi);
    EXPECT_EQ(LastUniforms().rtGI, glm::vec4(0.0f, 1.0f, 0.0f, 0.0f));
}

// Pixels the floor covered keep their light exactly once they show the sky,
// and so does a pixel whose normal data is missing.
TEST_F(RTGITest, SkyPixelsAndPixelsWithoutSurfaceDataKeepTheirValue) {
    if (!StartTracing()) {
        return;
    }
    core::World withFloor;
    BuildWallScene(withFloor, true);
    core::World wallOnly;
    BuildWallScene(wallOnly, false);
    const RTCamera camera = WallCamera();
    const glm::ivec2 floor = PixelOf(camera, kFloorFarFromWall);
    const glm::ivec2 near = PixelOf(camera, kFloorNearWall);
    for (int n = 0; n < 4; ++n) {
        Frame(withFloor, camera);
    }
    const std::vector<glm::vec4> before = ReadGI();
    ASSERT_EQ(At(before, floor).a, 1.0f);
    ASSERT_GT(At(before, floor).b, 0.0f);
    const VkRect2D noNormals{{near.x, near.y}, {1, 1}};
    for (int n = 0; n < 2; ++n) {
        Frame(wallOnly, camera, DropNormals(noNormals));
        const std::vector<glm::vec4> after = ReadGI();
        EXPECT_EQ(At(after, floor), At(before, floor)) << n;
        EXPECT_EQ(At(after, near), At(before, near)) << n;
    }
}

// r.rt.gi.denoise 0 points binding 7 at the raw image from the next frame on
// and the passes stop (A keeps its content); 1 points it at A again and the
// passes resume; an unchanged value changes nothing. The temporal reset
// clears the GI image and both ping-pong images.
TEST_F(RTGITest, DenoiseSwitchPicksTheImageTheSceneReads) {
    if (!StartTracing()) {
        return;
    }
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    const rhi::RTGIEffect& gi = GI();
    EXPECT_EQ(gi.compositeView, gi.denoiser.pingA.view);
    core::World scene;
    BuildWallScene(scene, true);
    const RTCamera camera = WallCamera();
    for (int n = 0; n < 3; ++n) {
        Frame(scene, camera);
    }
    const std::vector<glm::vec4> denoised = ReadPing(gi.denoiser.pingA);
    EXPECT_NE(denoised, std::vector<glm::vec4>(denoised.size(), glm::vec4(0.0f)));

    EXPECT_EQ(console.Execute("r.rt.gi.denoise 0"), "r.rt.gi.denoise = 0");
    EXPECT_EQ(gi.compositeView, gi.image.image.view);
    Frame(scene, camera);
    EXPECT_EQ(ReadPing(gi.denoiser.pingA), denoised);
    EXPECT_EQ(console.Execute("r.rt.gi.denoise"), "r.rt.gi.denoise = 0");

    EXPECT_EQ(console.Execute("r.rt.gi.denoise 1"), "r.rt.gi.denoise = 1");
    EXPECT_EQ(gi.compositeView, gi.denoiser.pingA.view);
    EXPECT_EQ(console.Execute("r.rt.gi.denoise yes"), "r.rt.gi.denoise = 1");
    EXPECT_EQ(gi.compositeView, gi.denoiser.pingA.view);
    Frame(scene, camera);
    EXPECT_NE(ReadPing(gi.denoiser.pingA), denoised);

    renderer->ResetTemporalHistory();
    EXPECT_EQ(gi.frameCounter, 0u);
    const std::vector<glm::vec4> zero(static_cast<std::size_t>(96) * 54, glm::vec4(0.0f));
    EXPECT_EQ(ReadGI(), zero);
    EXPECT_EQ(ReadPing(gi.denoiser.pingA), zero);
    EXPECT_EQ(ReadPing(gi.denoiser.pingB), zero);
}

// A device opened without ray tracing: the info line, the image at the
// render size cleared to 0 and bound at sky-set binding 7, the uniforms
// never asking for it; the commands still answer and store.
TEST_F(RTGIWithoutRayTracingTest, WithoutRayTracingTheImageStaysClearAndCommandsAnswer) {
    LogCapture log;
    renderer->settings.deviceRayTracing = false;
    ASSERT_TRUE(InitializeRenderer());
    EXPECT_FALSE(renderer->device->GetCaps().rayTracing);
    // Off at start-up on a software device: not tried yet.
    EXPECT_FALSE(log.Contains("RT GI"));
    const rhi::RTGIEffect& gi = GI();
    EXPECT_FALSE(gi.ready);
    EXPECT_FALSE(gi.denoiser.ready);
    EXPECT_EQ(gi.image.size.width, 96u);
    EXPECT_EQ(gi.image.size.height, 54u);
    EXPECT_EQ(gi.compositeView, gi.image.image.view);
    EXPECT_EQ(renderer->vk->skySetEffectBindings & (1u << 7), 1u << 7);
    renderer->settings.rtGi = true;
    core::World scene;
    BuildWallScene(scene, true);
    for (int i = 0; i < 2; ++i) {
        Frame(scene, WallCamera());
    }
    // Tried once, on the first frame that wanted it.
    EXPECT_EQ(CountLines(log, "RT GI: hardware not available — env-set stub only"), 1u);
    EXPECT_FALSE(log.Contains("RT GI ready"));
    EXPECT_FALSE(log.Contains("RT GI denoiser"));
    EXPECT_FALSE(gi.ready);
    EXPECT_FALSE(gi.denoiser.ready);
    EXPECT_EQ(LastUniforms().rtGI, glm::vec4(0.0f, 1.0f, 0.0f, 0.0f));
    EXPECT_EQ(ReadGI(), std::vector<glm::vec4>(static_cast<std::size_t>(96) * 54, glm::vec4(0.0f)));

    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    const std::vector<ReplyCase> cases = {
        {"r.rt.gi", "r.rt.gi = 1"},
        {"r.rt.gi 0", "r.rt.gi = 0"},
        {"r.rt.gi false", "r.rt.gi = 1"},
        {"r.rt.gi 0 1", "r.rt.gi = 0"},
        {"r.rt.gi.maxdist", "r.rt.gi.maxdist = 100.000000"},
        {"r.rt.gi.maxdist abc", "usage: r.rt.gi.maxdist <float>"},
        {"r.rt.gi.maxdist", "r.rt.gi.maxdist = 100.000000"},
        {"r.rt.gi.maxdist -5", "r.rt.gi.maxdist = 0.100000"},
        {"r.rt.gi.maxdist nan", "r.rt.gi.maxdist = 0.100000"},
        {"r.rt.gi.maxdist 0.5xyz", "usage: r.rt.gi.maxdist <float>"},
        {"r.rt.gi.maxdist inf", "usage: r.rt.gi.maxdist <float>"},
        {"r.rt.gi.maxdist 42.5", "r.rt.gi.maxdist = 42.500000"},
        {"r.rt.gi.denoise", "r.rt.gi.denoise = 1"},
        {"r.rt.gi.denoise 1", "r.rt.gi.denoise = 1"},
        {"r.rt.gi.denoise 0", "r.rt.gi.denoise = 0"},
        {"r.rt.gi.denoise off", "r.rt.gi.denoise = 1"},
    };
    for (const ReplyCase& c : cases) {
        EXPECT_EQ(console.Execute(c.line), c.reply) << c.line;
    }
    EXPECT_FALSE(renderer->settings.rtGi);
    EXPECT_FLOAT_EQ(renderer->settings.rtGiMaxDistance, 42.5f);
    EXPECT_TRUE(renderer->settings.rtGiDenoise);
    // Without a denoiser the raw image stays bound whatever the switch says.
    EXPECT_EQ(gi.compositeView, gi.image.image.view);
    const std::vector<std::pair<std::string, std::string>> help =
        ExpectedHelpTexts({"r.rt.gi", "r.rt.gi.maxdist", "r.rt.gi.denoise"});
    std::vector<std::string> names;
    for (const Renderer::Command& command : rhi::MakeRTGICommands()) {
        names.push_back(command.name);
        const auto it = std::find_if(help.begin(), help.end(),
                                     [&command](const auto& entry) { return entry.first == command.name; });
        ASSERT_NE(it, help.end()) << command.name;
        EXPECT_EQ(command.help, it->second);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"r.rt.gi", "r.rt.gi.maxdist", "r.rt.gi.denoise"}));
}

}  // namespace
}  // namespace kavo::test
