// The world's lights as the frame hands them to the renderer: world-space
// positions and directions, the shadow flags, and lists that hold this
// frame's lights only.

#include "engine/app/world/world_lights.h"

#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/renderer.h"

namespace kavo::app {
namespace {

TEST(WorldLightsTest, LightsArePlacedByTheirEntityAndReplaceTheLastFramesLists) {
    rhi::Renderer renderer;  // the lists need no device
    renderer.pointLights.resize(3);  // a previous frame's, VFX lights among them
    renderer.spotLights.resize(2);
    renderer.sunDirection = glm::vec3(0.0f, 1.0f, 0.0f);

    core::World world;
    const EntityID placed = world.CreateEntity();
    Transform t;
    t.position = glm::vec3(10.0f, 0.0f, -2.0f);
    t.rotation = glm::angleAxis(glm::radians(90.0f), glm::vec3(0.0f, 0.0f, 1.0f));
    world.AddComponent(placed, t);
    core::PointLight point;
    point.position = glm::vec3(0.0f, 2.0f, 0.0f);
    point.color = glm::vec3(1.0f, 0.5f, 0.25f);
    point.intensity = 6.0f;
    point.radius = 8.0f;
    point.castShadows = true;
    world.AddComponent(placed, point);
    core::SpotLight spot;
    spot.position = glm::vec3(1.0f, 0.0f, 0.0f);
    spot.direction = glm::vec3(1.0f, 0.0f, 0.0f);
    spot.range = 12.0f;
    spot.castShadows = true;
    world.AddComponent(placed, spot);

    const EntityID loose = world.CreateEntity();
    core::PointLight bare;
    bare.position = glm::vec3(-1.0f, 3.0f, 4.0f);
    bare.radius = 2.0f;
    world.AddComponent(loose, bare);
    world.AddComponent(loose, core::DirectionalLight{{0.0f, -1.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, 9.0f, true});

    HandWorldLightsToRenderer(world, renderer);
    ASSERT_EQ(renderer.pointLights.size(), 2u);
    const rhi::PointLightEntry& first = renderer.pointLights[0];
    EXPECT_EQ(first.position, glm::vec3(10.0f, 2.0f, -2.0f));  // offset, not turned
    EXPECT_EQ(first.color, point.color);
    EXPECT_EQ(first.intensity, 6.0f);
    EXPECT_EQ(first.radius, 8.0f);
    EXPECT_TRUE(first.castShadows);
    EXPECT_EQ(first.shadowIndex, -1);
    EXPECT_EQ(renderer.pointLights[1].position, bare.position);
    EXPECT_FALSE(renderer.pointLights[1].castShadows);

    ASSERT_EQ(renderer.spotLights.size(), 1u);
    const rhi::SpotLightEntry& s = renderer.spotLights[0];
    EXPECT_EQ(s.position, glm::vec3(11.0f, 0.0f, -2.0f));
    EXPECT_NEAR(s.direction.x, 0.0f, 1e-6f);  // +x turned a quarter about z
    EXPECT_NEAR(s.direction.y, 1.0f, 1e-6f);
    EXPECT_EQ(s.range, 12.0f);
    EXPECT_TRUE(s.castShadows);
    EXPECT_TRUE(renderer.areaLights.empty());
    // The sun is not a local light: the directional light leaves it alone.
    EXPECT_EQ(renderer.sunDirection, glm::vec3(0.0f, 1.0f, 0.0f));

    // A light gone from the world is gone from the next frame's lists.
    world.DestroyEntity(placed);
    HandWorldLightsToRenderer(world, renderer);
    ASSERT_EQ(renderer.pointLights.size(), 1u);
    EXPECT_EQ(renderer.pointLights[0].position, bare.position);
    EXPECT_TRUE(renderer.spotLights.empty());
}

}  // namespace
}  // namespace kavo::app
