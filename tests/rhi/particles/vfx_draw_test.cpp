// VFX instances drawn by a whole renderer on lavapipe under Xvfb with the
// validation layer, at 128x72 with a fixed camera and TAA off: sprites,
// lights, meshes, the fallback of unknown kinds, several instances in one
// frame, and nothing outside an open frame.
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/components/render_components.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/camera_projection.h"
#include "engine/rhi/particles/vfx/vfx_manager.h"
#include "engine/rhi/particles/vfx/vfx_presets.h"
#include "engine/rhi/private/particles/vfx_sprite_batch.h"
#include "engine/rhi/vfx_sprite_draw.h"
#include "tests/common/image_compare.h"
#include "tests/common/log_capture.h"
#include "tests/common/mesh_entity.h"
#include "tests/common/temp_dir.h"
#include "tests/rhi/windowed_renderer.h"

namespace kavo::test {
namespace {

constexpr int kWidth = 128;
constexpr int kHeight = 72;
constexpr float kStep = 1.0f / 60.0f;
const glm::vec3 kEye(0.0f, 1.0f, -4.0f);

glm::mat4 View() {
    return glm::lookAtLH(kEye, glm::vec3(0.0f, 1.0f, 0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
}
glm::mat4 ViewProj() {
    return rhi::MakeCameraProjection(60.0f, kWidth, kHeight) * View();
}

/// One drawable instance: its asset slot and pools (no simulation unless given).
struct Instance {
    rhi::VFXAssetSlot asset;
    std::vector<rhi::VFXEmitterState> states;
    glm::vec3 position{0.0f};
    const rhi::VFXSystemInstance* simulation = nullptr;
};

/// One emitter of the kind whose pool holds a live particle at each position, in the colour.
Instance MakeInstance(rhi::VFXRendererKind kind, const std::vector<glm::vec3>& positions, const glm::vec4& color,
                      float size = 0.25f) {
    Instance instance;
    rhi::VFXEmitterDesc desc;
    desc.kind = kind;
    desc.maxParticles = static_cast<std::uint32_t>(positions.size());
    instance.asset.asset.emitters.push_back(desc);
    instance.asset.alive = true;
    rhi::VFXEmitterState state;
    for (const glm::vec3& p : positions) {
        rhi::CPUParticle particle;
        particle.position = p;
        particle.color = color;
        particle.size = size;
        particle.alive = 1;
        state.particles.push_back(particle);
    }
    state.liveCount = static_cast<std::uint32_t>(positions.size());
    instance.states.push_back(std::move(state));
    return instance;
}

/// Pixels of a rectangle whose red exceeds blue by 60 and reaches 120.
int WarmPixels(const RgbaImage& image, int x0, int y0, int x1, int y1) {
    int warm = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
            warm += (p[0] >= 120 && p[0] > p[2] + 60) ? 1 : 0;
        }
    }
    return warm;
}

/// Mean of one channel (0 red, 2 blue) over a rectangle.
double MeanChannel(const RgbaImage& image, int channel, int x0, int y0, int x1, int y1) {
    double sum = 0.0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            sum += image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4 + channel];
        }
    }
    return sum / ((x1 - x0) * (y1 - y0));
}

class VFXDrawTest : public WindowedRendererTest {
protected:
    void SetUp() override {
        windowWidth = kWidth;
        windowHeight = kHeight;
        // Every test starts the renderer alike and changes only settings and
        // per-frame inputs, which a taken-over renderer gets back fresh.
        shareRendererInSuite = true;
        WindowedRendererTest::SetUp();
        ASSERT_TRUE(InitializeRenderer());
        ASSERT_NE(renderer->vfxSprites->Pipeline(), nullptr);
        renderer->settings.taa = false;  // strict tolerances: no jitter
        // A black background, on which the additive sprites keep their colours;
        // the composite's fog would paint the empty depth with the sky colour
        // and the lens streak would smear the sparks.
        renderer->settings.sky = false;
        renderer->settings.groundPlane = false;
        renderer->settings.fog = false;
        renderer->settings.lensFlare = 0.0f;
    }

    /// Three frames as the main loop records them: the lights step, the scene
    /// draw, then each instance; the last frame's capture. `draws` receives
    /// the sprite draws of the last frame.
    RgbaImage Render(const std::vector<const Instance*>& instances, const std::string& name,
                     std::vector<rhi::VFXSpriteDraw>* draws = nullptr) {
        for (int frame = 0; frame < 3; ++frame) {
            renderer->BeginFrame();
            EXPECT_TRUE(renderer->IsFrameBegun());
            renderer->sunDirection = glm::vec3(0.3f, 1.0f, -1.0f);
            renderer->pointLights = lights;
            renderer->DrawScene(world, ViewProj(), kEye, kNullEntity);
            const glm::mat4 view = View();
            for (const Instance* instance : instances) {
                renderer->DrawVFXSystem(
                    instance->asset, instance->states, ViewProj(), glm::vec3(view[0][0], view[1][0], view[2][0]),
                    glm::vec3(view[0][1], view[1][1], view[2][1]), instance->position, instance->simulation);
            }
            if (frame == 2) {
                if (draws != nullptr) {
                    *draws = renderer->vfxSprites->Draws();
                }
                renderer->RequestSwapchainCapture();
            }
            renderer->EndFrame();
        }
        const std::filesystem::path path = dir.Path() / (name + ".png");
        EXPECT_TRUE(renderer->CaptureSwapchainToPNG(path.string()));
        if (const char* keep = std::getenv("KAVO_KEEP_VFX_PICTURES")) {
            std::filesystem::copy_file(path, std::filesystem::path(keep) / (name + ".png"),
                                       std::filesystem::copy_options::overwrite_existing);
        }
        lastPath = path;
        RgbaImage image = LoadPng(path);
        EXPECT_EQ(image.width, kWidth);
        EXPECT_EQ(image.height, kHeight);
        return image;
    }

    core::World world;
    std::vector<rhi::PointLightEntry> lights;
    TempDir dir;
    std::filesystem::path lastPath;
};

std::filesystem::path Baseline(const char* name) {
    return std::filesystem::path(std::getenv("KAVO_SOURCE_DIR")) / "tests/rhi/baselines" / name;
}

TEST_F(VFXDrawTest, SparksDrawOneSpriteDrawAboveTheEmitterAndPausedSparksDrawNothing) {
    rhi::VFXManager vfx;
    vfx.AddAsset(rhi::MakeSparksVFXSystem());
    ASSERT_TRUE(vfx.CreateInstance(0, glm::vec3(0.0f, 0.0f, 0.0f)).has_value());
    const rhi::VFXInstanceRecord& record = vfx.instances[0];
    for (int step = 0; step < 600 && (*record.emitterStates)[0].liveCount != 45; ++step) {
        vfx.UpdateInstances(kStep);
    }
    ASSERT_EQ((*record.emitterStates)[0].liveCount, 45u);
    Instance sparks{vfx.assets[0], *record.emitterStates, record.position, record.simulation.get()};

    std::vector<rhi::VFXSpriteDraw> draws;
    const RgbaImage lit = Render({&sparks}, "sparks", &draws);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].vertexCount, 270u);
    EXPECT_EQ(draws[0].firstVertex % 65536u, 0u);  // the start of a frame slot's region
    // Above the emitter (the picture's lower middle is the origin) and not
    // beside it, where the sparks never fly.
    EXPECT_GT(WarmPixels(lit, 40, 20, 88, 50), 20);
    EXPECT_EQ(WarmPixels(lit, 0, 0, 20, kHeight), 0);
    const ImageDifference toBaseline = CompareWithBaseline(lastPath, Baseline("vfx_sparks.png"), 24);
    EXPECT_TRUE(toBaseline.Matches()) << toBaseline.Describe();

    // The same instance paused before its first step: no particle, no draw,
    // and a picture the comparison above rejects.
    rhi::VFXManager pausedVfx;
    pausedVfx.AddAsset(rhi::MakeSparksVFXSystem());
    ASSERT_TRUE(pausedVfx.CreateInstance(0, glm::vec3(0.0f)).has_value());
    pausedVfx.instances[0].simulation->paused = true;
    for (int step = 0; step < 90; ++step) {
        pausedVfx.UpdateInstances(kStep);
    }
    const rhi::VFXInstanceRecord& pausedRecord = pausedVfx.instances[0];
    Instance paused{pausedVfx.assets[0], *pausedRecord.emitterStates, pausedRecord.position,
                    pausedRecord.simulation.get()};
    const RgbaImage dark = Render({&paused}, "sparks_paused", &draws);
    EXPECT_TRUE(draws.empty());
    EXPECT_EQ(WarmPixels(dark, 0, 0, kWidth, kHeight), 0);
    const ImageDifference broken = CompareImages(dark, LoadPng(Baseline("vfx_sparks.png")), 24);
    EXPECT_FALSE(broken.Matches()) << "a picture without the sparks passed: " << broken.Describe();
}

TEST_F(VFXDrawTest, LightEmitterAddsPointLightsThatBrightenTheWallAndDrawsNoGeometry) {
    // A wall behind the emitter, facing the camera.
    AddScaledMeshEntity(world, glm::vec3(0.0f, 1.0f, 1.5f), glm::vec3(6.0f, 3.0f, 0.2f),
                        core::MeshComponent{0, 0, true, true});

    // Ten orange lights 1.1 m in front of the wall.
    std::vector<glm::vec3> positions;
    for (int i = 0; i < 10; ++i) {
        positions.push_back(glm::vec3(-0.9f + 0.2f * static_cast<float>(i), 1.0f, 0.3f));
    }
    Instance light = MakeInstance(rhi::VFXRendererKind::Light, positions, glm::vec4(1.0f, 0.3f, 0.1f, 1.0f), 1.0f);
    rhi::VFXEmitterDesc& desc = light.asset.asset.emitters[0];
    desc.lightColor = glm::vec3(1.0f, 1.0f, 1.0f);
    desc.lightIntensity = 1.0f;
    desc.lightRange = 6.0f;

    // Lit by the VFX lights alone.
    renderer->sunIntensity = 0.0f;
    renderer->ambient = glm::vec4(0.0f, 0.0f, 0.0f, 0.15f);
    const RgbaImage unlit = Render({&light}, "light_off");
    light.states[0].GatherLights(desc, lights);
    ASSERT_EQ(lights.size(), 10u);
    std::vector<rhi::VFXSpriteDraw> draws;
    const RgbaImage lit = Render({&light}, "light_on", &draws);
    EXPECT_TRUE(draws.empty());
    EXPECT_EQ(renderer->pointLights.size(), 10u);
    // The wall's middle, behind the lights, turns warmer: red gains more than blue.
    const double redGain = MeanChannel(lit, 0, 60, 32, 68, 40) - MeanChannel(unlit, 0, 60, 32, 68, 40);
    const double blueGain = MeanChannel(lit, 2, 60, 32, 68, 40) - MeanChannel(unlit, 2, 60, 32, 68, 40);
    EXPECT_GT(redGain, 20.0);
    EXPECT_GT(redGain, 2.0 * blueGain) << redGain << " " << blueGain;
}

TEST_F(VFXDrawTest, MeshEmitterDrawsItsMeshPerParticle) {
    Instance meshes = MakeInstance(rhi::VFXRendererKind::Mesh, {{-1.2f, 1.0f, 0.0f}, {1.2f, 1.0f, 0.0f}},
                                   glm::vec4(1.0f, 0.0f, 0.0f, 1.0f), 0.5f);
    meshes.asset.asset.emitters[0].meshId = 0;  // the unit box
    Instance skipped = MakeInstance(rhi::VFXRendererKind::Mesh, {{0.0f, 1.0f, 0.0f}}, glm::vec4(1, 0, 0, 1), 0.5f);
    skipped.asset.asset.emitters[0].meshId = 569;  // no such slot: skipped
    std::vector<rhi::VFXSpriteDraw> draws;
    const RgbaImage image = Render({&meshes, &skipped}, "meshes", &draws);
    EXPECT_TRUE(draws.empty());
    // A box at each particle, none at the middle.
    EXPECT_GT(WarmPixels(image, 38, 30, 52, 42), 30);
    EXPECT_GT(WarmPixels(image, 76, 30, 90, 42), 30);
    EXPECT_EQ(WarmPixels(image, 58, 30, 70, 42), 0);
}

TEST_F(VFXDrawTest, UnknownKindWarnsOnceAndDrawsSprites) {
    // The only test of the process that draws a kind above 4, so the
    // process-wide warning is still due here.
    LogCapture log;
    Instance seven = MakeInstance(static_cast<rhi::VFXRendererKind>(7), {{0.0f, 1.0f, 0.0f}, {0.3f, 1.2f, 0.0f}},
                                  glm::vec4(1.0f, 0.6f, 0.1f, 1.0f));
    std::vector<rhi::VFXSpriteDraw> draws;
    const RgbaImage image = Render({&seven, &seven}, "kind7", &draws);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].vertexCount, 12u);
    EXPECT_GT(WarmPixels(image, 54, 20, 80, 44), 10);
    int warnings = 0;
    for (const LogCapture::Line& line : log.Lines()) {
        if (line.message ==
            "DrawVFXSystem: ? renderer falls back to Sprite until V3-followup wires the dedicated draw path") {
            ++warnings;
            EXPECT_EQ(line.level, core::LogLevel::Warning);
        }
    }
    EXPECT_EQ(warnings, 1);  // six calls over three frames
}

TEST_F(VFXDrawTest, InstancesOfOneFrameKeepTheirOwnVertices) {
    // Red sprites left, blue right: were the second call's vertices written
    // over the first's, the left would be blue or empty.
    const Instance red = MakeInstance(rhi::VFXRendererKind::Sprite, {{-1.2f, 1.0f, 0.0f}}, glm::vec4(1, 0, 0, 1), 0.4f);
    const Instance blue = MakeInstance(rhi::VFXRendererKind::Sprite, {{1.2f, 1.0f, 0.0f}, {1.2f, 1.3f, 0.0f}},
                                       glm::vec4(0, 0, 1, 1), 0.4f);
    std::vector<rhi::VFXSpriteDraw> draws;
    const RgbaImage image = Render({&red, &blue}, "two_instances", &draws);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].vertexCount, 6u);
    EXPECT_EQ(draws[1].vertexCount, 12u);
    EXPECT_EQ(draws[1].firstVertex, draws[0].firstVertex + 6u);
    EXPECT_GT(WarmPixels(image, 36, 26, 54, 46), 20);
    EXPECT_EQ(WarmPixels(image, 74, 20, 92, 46), 0);
    int blueRight = 0;
    for (int y = 20; y < 46; ++y) {
        for (int x = 74; x < 92; ++x) {
            const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * kWidth + x) * 4];
            blueRight += (p[2] > p[0] + 60) ? 1 : 0;
        }
    }
    EXPECT_GT(blueRight, 20);
}

TEST_F(VFXDrawTest, TwentyThousandSpritesDrawTheFirst10922AndFillTheFrame) {
    std::vector<glm::vec3> positions(20000, glm::vec3(0.0f, 1.0f, 0.0f));
    const Instance many = MakeInstance(rhi::VFXRendererKind::Sprite, positions, glm::vec4(0.01f), 0.05f);
    const Instance more = MakeInstance(rhi::VFXRendererKind::Sprite, {{0.0f, 1.0f, 0.0f}}, glm::vec4(1.0f));
    std::vector<rhi::VFXSpriteDraw> draws;
    (void)Render({&many, &more}, "many", &draws);
    ASSERT_EQ(draws.size(), 1u);  // the frame's region is full after the first call
    EXPECT_EQ(draws[0].vertexCount, 65532u);
}

TEST_F(VFXDrawTest, NothingIsDrawnOutsideAnOpenFrame) {
    const Instance red = MakeInstance(rhi::VFXRendererKind::Sprite, {{0.0f, 1.0f, 0.0f}}, glm::vec4(1, 0, 0, 1));
    ASSERT_FALSE(renderer->IsFrameBegun());
    renderer->DrawVFXSystem(red.asset, red.states, ViewProj(), glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0.0f),
                            nullptr);
    EXPECT_TRUE(renderer->vfxSprites->Draws().empty());
    EXPECT_EQ(renderer->vfxSprites->VerticesUsed(), 0u);
}

}  // namespace
}  // namespace kavo::test
