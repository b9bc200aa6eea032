/*
 * Checks the default values of lights, materials, emitters, cameras and similar components, and
 * that the listed types are accepted by MakeComponentInfo. Values are compared exactly where the
 * literal in the test is the very float expected, so a changed default shows up here at once.
 */
#include "engine/core/components/render_components.h"

#include <gtest/gtest.h>

#include "engine/core/ecs/component_info.h"

namespace kavo::core {
namespace {

// Needs no call: a type that MakeComponentInfo rejects at compile time breaks the build of this
// test.
[[maybe_unused]] void CheckStorable() {
    (void)MakeComponentInfo<MeshComponent>();
    (void)MakeComponentInfo<MeshAsset>();
    (void)MakeComponentInfo<MaterialParams>();
    (void)MakeComponentInfo<DirectionalLight>();
    (void)MakeComponentInfo<PointLight>();
    (void)MakeComponentInfo<SpotLight>();
    (void)MakeComponentInfo<AreaLight>();
    (void)MakeComponentInfo<ReflectionProbe>();
    (void)MakeComponentInfo<ParticleEmitter>();
    (void)MakeComponentInfo<DigitalHumanComponent>();
    (void)MakeComponentInfo<DigitalHumanMeshBinding>();
    (void)MakeComponentInfo<AudioSource>();
    (void)MakeComponentInfo<Camera>();
}

TEST(RenderComponentsTest, NewSpotLightPointsDownWithNoShadowSlot) {
    const SpotLight light;
    EXPECT_EQ(light.direction, glm::vec3(0.0f, -1.0f, 0.0f));
    EXPECT_EQ(light.innerConeAngle, 12.5f);
    EXPECT_EQ(light.outerConeAngle, 17.5f);
    EXPECT_EQ(light.range, 50.0f);
    EXPECT_EQ(light.shadowIndex, -1);
    // glm::mat4(1.0f) is the identity matrix, not a matrix filled with ones.
    EXPECT_EQ(light.shadowViewProj, glm::mat4(1.0f));
}

TEST(RenderComponentsTest, DefaultsOfLightsMaterialsAndCameras) {
    const PointLight point;
    EXPECT_EQ(point.attenuationConstant, 1.0f);
    EXPECT_EQ(point.attenuationLinear, 0.09f);
    EXPECT_EQ(point.attenuationQuadratic, 0.032f);
    EXPECT_EQ(point.shadowIndex, -1);

    const MaterialParams material;
    EXPECT_EQ(material.baseColor, glm::vec4(1.0f));
    EXPECT_EQ(material.roughness, 0.5f);
    EXPECT_EQ(material.ior, 1.5f);
    EXPECT_EQ(material.detailTiling, 8.0f);
    EXPECT_EQ(material.uvScale, glm::vec2(1.0f));
    EXPECT_EQ(material.layerBlend, 0.0f);

    const ParticleEmitter emitter;
    EXPECT_EQ(emitter.velocityMin, glm::vec3(-0.5f, 1.0f, -0.5f));
    // The fourth component is 0 while the others are not, so the end colour is fully transparent
    // under the usual alpha reading.
    EXPECT_EQ(emitter.colorEnd, glm::vec4(1.0f, 0.2f, 0.0f, 0.0f));
    EXPECT_EQ(emitter.maxParticles, 256u);

    // 16 / 9 is not exact in binary, so this comparison allows a few units in the last place.
    EXPECT_FLOAT_EQ(Camera{}.aspect, 1.7777778f);
    EXPECT_EQ(AudioSource{}.bus, 1);
    EXPECT_TRUE(MeshComponent{}.useLightmap);
}

}  // namespace
}  // namespace kavo::core
