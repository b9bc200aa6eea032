// Spot and point light shadows as the engine's camera sees them, with the sun
// off, checked against a CPU ray cast toward the light: a cube on the ground
// under a spot light, and under a point light whose light reaches ground far
// off every cube face's axis.

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/console/console_system.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/camera_projection.h"
#include "engine/rhi/formats/image_decoder.h"
#include "engine/rhi/private/frame/gpu_profiler.h"
#include "tests/common/log_capture.h"
#include "tests/common/mesh_entity.h"
#include "tests/common/temp_dir.h"
#include "tests/rhi/shadows/shadow_picture_fixture.h"
#include "tests/rhi/synchronization_validation.h"

namespace kavo::test {
namespace {

constexpr int kWidth = kShadowPictureWidth;
constexpr int kHeight = kShadowPictureHeight;

/// The lights of one picture: which light, and whether it casts shadows.
struct Lights {
    std::vector<rhi::SpotLightEntry> spots;
    std::vector<rhi::PointLightEntry> points;
};

class SpotPointShadowPictureTest : public ShadowPictureTest {
protected:
    void SetUp() override {
        // The suite's tests start the renderer alike and change only settings
        // and per-frame inputs, which a taken-over renderer gets back fresh.
        shareRendererInSuite = true;
        ShadowPictureTest::SetUp();
        viewProj = projection * view;
        ASSERT_TRUE(InitializeRenderer());
        renderer->settings.taa = false;  // the same pixels from picture to picture
        // Lit and shadowed ground are told apart by brightness: no fog, lens
        // streak or ambient occlusion may shift it.
        renderer->settings.fog = false;
        renderer->settings.lensFlare = 0.0f;
        renderer->ssaoEnabled = false;
        // The ground is a world entity, so it is in the shadow maps too, as
        // every receiver of a real scene: its own stored depth must not shadow it.
        renderer->settings.groundPlane = false;
        (void)AddBox(glm::vec3(0.0f, -0.1f, 0.0f), glm::vec3(80.0f, 0.2f, 80.0f));
        cube = AddBox(glm::vec3(0.0f, 1.0f, 0.0f), glm::vec3(2.0f));
    }

    /// Three frames from the eye with these lights and the sun off; the
    /// capture of the last one as RGBA bytes.
    Picture Render(const Lights& lights) {
        for (int frame = 0; frame < 3; ++frame) {
            renderer->BeginFrame();
            EXPECT_TRUE(renderer->IsFrameBegun());
            renderer->sunDirection = glm::vec3(0.0f, 1.0f, 0.0f);
            renderer->sunIntensity = 0.0f;
            renderer->sunCastsShadows = false;
            renderer->spotLights = lights.spots;
            renderer->pointLights = lights.points;
            renderer->cameraView = view;
            renderer->cameraProjection = projection;
            renderer->DrawScene(world, viewProj, eye, kNullEntity);
            if (frame == 2) {
                renderer->RequestSwapchainCapture();
            }
            renderer->EndFrame();
        }
        return ReadCapture();
    }

    /// Per pixel: -1 not open ground, 0 lit by a light at lightPos, 1 shadowed
    /// by the cube; `ground` gets each pixel's ground point.
    std::vector<int> RayCast(const glm::vec3& lightPos, std::vector<glm::vec3>& ground) const {
        return GroundRayCast(
            cube, [](const glm::vec3& g) { return std::abs(g.x) <= 39.0f && std::abs(g.z) <= 39.0f; },
            [&](const glm::vec3& g) {
                const glm::vec3 toLight = lightPos - g;
                const float distance = glm::length(toLight);
                const std::optional<float> tBlock = HitBox(g + toLight / distance * 1e-3f, toLight / distance, cube);
                return tBlock && *tBlock < distance ? 1 : 0;
            },
            &ground);
    }

    Box cube{};
    glm::vec3 eye{0.0f, 7.0f, -6.0f};
    // The point lights are sorted into clusters of the camera's view and projection.
    glm::mat4 view = glm::lookAtLH(eye, glm::vec3(-0.5f, 0.0f, 0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    glm::mat4 projection = rhi::MakeCameraProjection(60.0f, kWidth, kHeight);
};

/// How the GPU's shadows compare with the ray cast on the ground in the
/// light's reach, away from shadow edges.
struct Agreement {
    int compared = 0;
    int agree = 0;
    int shadowed = 0;
    int shadowedAgree = 0;  // of the ground the ray cast shadows
    int offAxisCompared = 0;  // ground whose direction from the light lies between two face axes
    int offAxisAgree = 0;
};

/// In reach: the light adds clearly to the pixel (off against dark). A GPU
/// pixel is shadowed when it keeps less than half of what the light adds.
Agreement Compare(const std::vector<int>& truth, const std::vector<glm::vec3>& ground, const glm::vec3& lightPos,
                  const Picture& dark, const Picture& off, const Picture& on) {
    constexpr int kMargin = 3;
    constexpr int kReach = 30;  // luma steps the light must add
    Agreement a;
    for (int y = kMargin; y < kHeight - kMargin; ++y) {
        for (int x = kMargin; x < kWidth - kMargin; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * kWidth + x;
            const int state = truth[at];
            const int added = Luma(off, x, y) - Luma(dark, x, y);
            if (state < 0 || added < kReach) {
                continue;
            }
            if (!UniformAround(truth, x, y, kMargin)) {
                continue;
            }
            const bool gpuShadowed = (Luma(off, x, y) - Luma(on, x, y)) * 2 > added;
            const bool same = gpuShadowed == (state == 1);
            ++a.compared;
            a.agree += same ? 1 : 0;
            a.shadowed += state;
            a.shadowedAgree += state == 1 && same ? 1 : 0;
            glm::vec3 d = glm::abs(ground[at] - lightPos);
            std::sort(&d[0], &d[0] + 3);
            if (d[1] > 0.7f * d[2]) {
                ++a.offAxisCompared;
                a.offAxisAgree += same ? 1 : 0;
            }
        }
    }
    return a;
}

TEST_F(SpotPointShadowPictureTest, SpotShadowOnTheGroundMatchesARayCast) {
    rhi::SpotLightEntry spot;
    spot.position = glm::vec3(3.0f, 7.0f, 3.0f);
    spot.direction = glm::normalize(glm::vec3(-3.0f, -7.0f, -3.0f));
    spot.intensity = 120.0f;
    spot.innerConeAngle = 25.0f;
    spot.outerConeAngle = 42.0f;
    spot.range = 50.0f;
    const Picture dark = Render({});
    const Picture off = Render({{spot}, {}});
    spot.castShadows = true;
    const Picture on = Render({{spot}, {}});
    ASSERT_FALSE(dark.empty() || off.empty() || on.empty());

    std::vector<glm::vec3> ground;
    const std::vector<int> truth = RayCast(spot.position, ground);
    const Agreement a = Compare(truth, ground, spot.position, dark, off, on);
    ASSERT_GT(a.shadowed, 200) << "the cube's shadow must be in view";
    ASSERT_GT(a.compared - a.shadowed, 1000) << "lit ground must be in view";
    EXPECT_GE(a.agree, a.compared * 98 / 100) << a.agree << " of " << a.compared << " ground pixels agree";
    // The lit ground is most of the picture: the shadow must match on its own too.
    EXPECT_GE(a.shadowedAgree, a.shadowed * 98 / 100)
        << a.shadowedAgree << " of " << a.shadowed << " shadowed ground pixels agree";
}

TEST_F(SpotPointShadowPictureTest, PointShadowOnTheGroundMatchesARayCastOffTheFaceAxes) {
    rhi::PointLightEntry point;
    point.position = glm::vec3(1.5f, 3.0f, 0.5f);
    point.color = glm::vec3(1.0f);
    point.intensity = 300.0f;
    point.radius = 20.0f;
    const Picture dark = Render({});
    const Picture off = Render({{}, {point}});
    point.castShadows = true;
    const Picture on = Render({{}, {point}});
    ASSERT_FALSE(dark.empty() || off.empty() || on.empty());

    std::vector<glm::vec3> ground;
    const std::vector<int> truth = RayCast(point.position, ground);
    const Agreement a = Compare(truth, ground, point.position, dark, off, on);
    ASSERT_GT(a.shadowed, 200) << "the cube's shadow must be in view";
    ASSERT_GT(a.compared - a.shadowed, 1000) << "lit ground must be in view";
    ASSERT_GT(a.offAxisCompared, 500) << "ground between the face axes must be in view";
    EXPECT_GE(a.agree, a.compared * 98 / 100) << a.agree << " of " << a.compared << " ground pixels agree";
    // The lit ground is most of the picture: the shadow must match on its own too.
    EXPECT_GE(a.shadowedAgree, a.shadowed * 98 / 100)
        << a.shadowedAgree << " of " << a.shadowed << " shadowed ground pixels agree";
    EXPECT_GE(a.offAxisAgree, a.offAxisCompared * 98 / 100)
        << a.offAxisAgree << " of " << a.offAxisCompared << " off-axis ground pixels agree";
}

// r.spotlight.test on, off, on: the ground and cube are spawned the first
// time only and stay; while on, the test light replaces the spot list.
TEST_F(SpotPointShadowPictureTest, SpotlightTestSpawnsOnceAndReplacesTheSpotList) {
    core::ConsoleSystem& console = core::ConsoleSystem::Get();
    EXPECT_EQ(console.GetCommands().at("r.spotlight.test").help,
              "Inject a shadow-casting test spot light. 1 = on, 0 = off.");
    LogCapture log;
    rhi::SpotLightEntry own;
    own.position = glm::vec3(-5.0f, 4.0f, 0.0f);
    const auto frame = [&] {
        renderer->BeginFrame();
        renderer->spotLights = {own, own};
        renderer->DrawScene(world, viewProj, eye, kNullEntity);
        renderer->EndFrame();
    };
    struct Step {
        const char* line;
        const char* reply;
        bool replaced;
    };
    for (const Step& step : {Step{"r.spotlight.test 1", "r.spotlight.test = 1", true},
                             Step{"r.spotlight.test 0", "r.spotlight.test = 0", false},
                             Step{"r.spotlight.test 1", "r.spotlight.test = 1", true}}) {
        EXPECT_EQ(console.Execute(step.line), step.reply);
        frame();
        if (step.replaced) {
            ASSERT_EQ(renderer->spotLights.size(), 1u) << step.line;
            const rhi::SpotLightEntry& l = renderer->spotLights[0];
            EXPECT_EQ(l.position, glm::vec3(3.0f, 7.0f, 3.0f));
            EXPECT_EQ(l.direction, glm::normalize(glm::vec3(-3.0f, -7.0f, -3.0f)));
            EXPECT_EQ(l.color, glm::vec3(1.0f));
            EXPECT_EQ(l.intensity, 8.0f);
            EXPECT_EQ(l.innerConeAngle, 25.0f);
            EXPECT_EQ(l.outerConeAngle, 42.0f);
            EXPECT_EQ(l.range, 50.0f);
            EXPECT_TRUE(l.castShadows);
        } else {
            EXPECT_EQ(renderer->spotLights.size(), 2u) << "off leaves the caller's lights";
        }
    }
    int spawned = 0;
    for (const LogCapture::Line& line : log.Lines()) {
        spawned += line.message == "r.spotlight.test - spawned ground + cube caster" ? 1 : 0;
    }
    EXPECT_EQ(spawned, 1);
    // The fixture's ground and cube, then the spawned ground and cube.
    struct Spawned {
        std::uint32_t mesh;
        glm::vec3 position;
        glm::vec3 scale;
    };
    std::vector<Spawned> entities;
    world.ForEach<Transform, core::MeshComponent>([&](EntityID, Transform& t, core::MeshComponent& m) {
        EXPECT_TRUE(m.visible);
        entities.push_back({m.meshID, t.position, t.scale});
    });
    ASSERT_EQ(entities.size(), 4u);
    const auto has = [&](std::uint32_t mesh, glm::vec3 position, glm::vec3 scale) {
        return std::any_of(entities.begin(), entities.end(), [&](const Spawned& e) {
            return e.mesh == mesh && e.position == position && e.scale == scale;
        });
    };
    EXPECT_TRUE(has(1, glm::vec3(0.0f), glm::vec3(20.0f, 1.0f, 20.0f)));
    EXPECT_TRUE(has(0, glm::vec3(0.0f, 1.0f, 0.0f), glm::vec3(1.0f)));
    EXPECT_EQ(console.Execute("r.spotlight.test 0"), "r.spotlight.test = 0");
}

// The profile lists the spot and point passes' zone inside "Shadows+GI",
// right after the cascades' zone.
TEST_F(SpotPointShadowPictureTest, ProfileListsShadowSpotPointAfterShadowCSM) {
    rhi::PointLightEntry point;
    point.position = glm::vec3(1.5f, 3.0f, 0.5f);
    point.intensity = 10.0f;
    point.radius = 20.0f;
    point.castShadows = true;
    for (int frame = 0; frame < 4; ++frame) {
        renderer->BeginFrame();
        renderer->pointLights = {point};
        renderer->cameraView = view;
        renderer->cameraProjection = projection;
        renderer->DrawScene(world, viewProj, eye, kNullEntity);
        renderer->EndFrame();
    }
    const std::vector<rhi::GPUProfileRow>& rows = renderer->profiler->Rows();
    const auto row = [&](const char* name) {
        return std::find_if(rows.begin(), rows.end(), [&](const rhi::GPUProfileRow& r) { return r.name == name; });
    };
    const auto parent = row("Shadows+GI");
    const auto csm = row("ShadowCSM");
    const auto spotPoint = row("ShadowSpotPoint");
    ASSERT_NE(parent, rows.end());
    ASSERT_NE(csm, rows.end());
    ASSERT_NE(spotPoint, rows.end());
    EXPECT_EQ(csm, parent + 1);
    ASSERT_GT(spotPoint, csm);
    EXPECT_EQ(csm->depth, parent->depth + 1);
    EXPECT_EQ(spotPoint->depth, parent->depth + 1);
    for (auto between = parent + 1; between != spotPoint; ++between) {
        EXPECT_GT(between->depth, parent->depth) << between->name << " closes \"Shadows+GI\" early";
    }
    EXPECT_NE(renderer->FormatGPUProfile().find("ShadowSpotPoint"), std::string::npos);
}

class SpotPointShadowSyncTest : public WindowedRendererTest {};

// Whole frames with both passes under the synchronization checks: spot tiles
// drawn, then cached for several frames while the scene samples them, a
// tile redrawn, and point cubes redrawn every frame after the last frame's
// scene pass read them. TearDown fails the test on any validation message.
TEST_F(SpotPointShadowSyncTest, BothPassesRunCleanUnderSynchronizationChecks) {
    KeepValidationLayerMapped();
    renderer->settings.deviceSynchronizationValidation = true;
    ASSERT_TRUE(InitializeRenderer());
    ASSERT_TRUE(renderer->device->IsSynchronizationValidationOn());
    core::World world;
    AddMeshEntity(world, glm::vec3(0.0f, 1.0f, 0.0f), core::MeshComponent{0, 0, true, false});
    rhi::SpotLightEntry spot;
    spot.position = glm::vec3(3.0f, 7.0f, 3.0f);
    spot.direction = glm::normalize(glm::vec3(-3.0f, -7.0f, -3.0f));
    spot.intensity = 50.0f;
    spot.castShadows = true;
    rhi::PointLightEntry point;
    point.position = glm::vec3(-2.0f, 3.0f, 1.0f);
    point.intensity = 50.0f;
    point.radius = 15.0f;
    point.castShadows = true;
    const glm::vec3 eye(0.0f, 8.0f, -10.0f);
    const glm::mat4 view = glm::lookAtLH(eye, glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    const glm::mat4 projection = rhi::MakeCameraProjection(60.0f, 96.0f, 64.0f);
    const glm::mat4 viewProj = projection * view;
    for (int frame = 0; frame < 6; ++frame) {
        renderer->BeginFrame();
        ASSERT_TRUE(renderer->IsFrameBegun());
        if (frame == 4) {
            spot.range = 30.0f;  // one redrawn tile between cached frames
        }
        renderer->spotLights = {spot};
        renderer->pointLights = {point, point};
        renderer->cameraView = view;
        renderer->cameraProjection = projection;
        renderer->DrawScene(world, viewProj, eye, kNullEntity);
        renderer->EndFrame();
    }
}

}  // namespace
}  // namespace kavo::test
