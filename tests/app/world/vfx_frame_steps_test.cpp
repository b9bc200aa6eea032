// The main loop's VFX steps: lights from Light-kind emitters of drawable
// instances, and the draw of every drawable instance while the frame is open
// and VFX drawing is switched on (a renderer on lavapipe under Xvfb).
#include "engine/app/world/vfx_frame_steps.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/ecs/world.h"
#include "engine/rhi/camera_projection.h"
#include "engine/rhi/particles/vfx/vfx_manager.h"
#include "engine/rhi/private/particles/vfx_sprite_batch.h"
#include "engine/rhi/vfx_sprite_draw.h"
#include "tests/rhi/windowed_renderer.h"

namespace kavo::app {
namespace {

// Two emitters, Light and Sprite, each with one particle alive at (0, 1, 0).
rhi::VFXSystemAsset LightAndSprite() {
    rhi::VFXSystemAsset asset;
    rhi::VFXEmitterDesc light;
    light.kind = rhi::VFXRendererKind::Light;
    light.maxParticles = 2;
    light.lightRange = 2.0f;
    rhi::VFXEmitterDesc sprite;
    sprite.maxParticles = 2;
    asset.emitters = {light, sprite};
    return asset;
}

void MakeOneLive(rhi::VFXInstanceRecord& record) {
    for (rhi::VFXEmitterState& state : *record.emitterStates) {
        state.particles[0].alive = 1;
        state.particles[0].position = {0.0f, 1.0f, 0.0f};
        state.particles[0].size = 0.5f;
        state.liveCount = 1;
    }
}

// Instances 0 and 3 are drawable; 1 is not alive, 2 has no simulation, 4
// plays a dead asset.
void FillManager(rhi::VFXManager& vfx) {
    vfx.AddAsset(LightAndSprite());
    vfx.AddAsset(LightAndSprite());
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(vfx.CreateInstance(0, {}).has_value());
        MakeOneLive(vfx.instances[i]);
    }
    vfx.instances[1].alive = false;
    vfx.instances[2].simulation.reset();
    vfx.instances[4].assetIndex = 1;
    vfx.assets[1].alive = false;
}

TEST(VFXFrameStepsTest, LightsOfDrawableInstancesFollowTheWorldsLights) {
    rhi::VFXManager vfx;
    FillManager(vfx);
    std::vector<rhi::PointLightEntry> lights(2);  // the world's, kept first
    CollectVFXLights(vfx, lights);
    ASSERT_EQ(lights.size(), 4u);
    EXPECT_EQ(lights[2].position, glm::vec3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(lights[2].radius, 1.0f);
    EXPECT_EQ(lights[0].radius, 0.0f);
}

class VFXFrameDrawTest : public test::WindowedRendererTest {};

TEST_F(VFXFrameDrawTest, DrawsEachDrawableInstanceOnlyWhileSwitchedOnAndTheFrameIsOpen) {
    ASSERT_TRUE(InitializeRenderer());
    rhi::VFXManager vfx;
    FillManager(vfx);
    core::World world;
    const glm::vec3 eye(0.0f, 1.0f, -4.0f);
    const glm::mat4 view = glm::lookAtLH(eye, glm::vec3(0.0f, 1.0f, 0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    const glm::mat4 viewProj =
        rhi::MakeCameraProjection(60.0f, static_cast<float>(windowWidth), static_cast<float>(windowHeight)) * view;

    DrawVFXInstances(*renderer, vfx, viewProj, view);  // no frame open
    EXPECT_TRUE(renderer->vfxSprites->Draws().empty());

    for (const bool on : {true, false}) {
        renderer->settings.vfxDrawing = on;
        renderer->BeginFrame();
        ASSERT_TRUE(renderer->IsFrameBegun());
        renderer->DrawScene(world, viewProj, eye, kNullEntity);
        DrawVFXInstances(*renderer, vfx, viewProj, view);
        const std::vector<rhi::VFXSpriteDraw> draws = renderer->vfxSprites->Draws();
        renderer->EndFrame();
        if (on) {
            ASSERT_EQ(draws.size(), 2u);  // instances 0 and 3, one sprite each
            EXPECT_EQ(draws[0].vertexCount, 6u);
            EXPECT_EQ(draws[1].firstVertex, draws[0].firstVertex + 6u);
        } else {
            EXPECT_TRUE(draws.empty());
        }
    }
}

}  // namespace
}  // namespace kavo::app
