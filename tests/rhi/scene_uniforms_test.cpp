/*
 * Pins down the CPU-side values that feed scene shading: the byte layout of the uniform block and
 * light records, the sky and sun calculations, the ray-traced reflection switch, cluster occupancy
 * bits and shadow slots. The tests share no fixture; each builds its own input, calls one or two
 * functions and compares the result with hand-worked numbers. Light records pass through a helper
 * that views them as a flat run of floats, so a moved or reordered member shows up as a wrong
 * index. The shadow tests cover how slots are handed to casting lights and how a spot light's
 * matrix projects points along its cone.
 */
#include "engine/rhi/scene_uniforms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include <glm/geometric.hpp>

#include "engine/rhi/shadow_slots.h"

namespace kavo::test {
namespace {

using namespace rhi;

// Copies the record's raw bytes, padding words included, so a test can check positions as well as
// values. T must be trivially copyable and a multiple of four bytes long: the vector's size comes
// from the division, while the copy uses the full sizeof.
template <typename T>
std::vector<float> Floats(const T& record) {
    std::vector<float> out(sizeof(T) / 4);
    std::memcpy(out.data(), &record, sizeof(T));
    return out;
}

// The expected offsets are literals, so inserting or resizing a member fails here for every listed
// field after it. Array sizes follow from neighbouring rows: spotShadowMatrices runs from 1008 to
// 2032, 1024 bytes, which holds sixteen 64-byte matrices, the same number as the spot shadow slots
// assigned below.
TEST(SceneUniforms, SceneUboFieldOffsets) {
    struct Field {
        const char* name;
        std::size_t offset;
        std::size_t expected;
    };
    const Field fields[] = {
        {"viewProjection", offsetof(SceneUBO, viewProjection), 0},
        {"cameraPos", offsetof(SceneUBO, cameraPos), 64},
        {"_pad0", offsetof(SceneUBO, _pad0), 76},
        {"sunDirection", offsetof(SceneUBO, sunDirection), 80},
        {"_pad1", offsetof(SceneUBO, _pad1), 92},
        {"sunColor", offsetof(SceneUBO, sunColor), 96},
        {"sunIntensity", offsetof(SceneUBO, sunIntensity), 108},
        {"ambientColor", offsetof(SceneUBO, ambientColor), 112},
        {"pointLightCount", offsetof(SceneUBO, pointLightCount), 128},
        {"spotLightCount", offsetof(SceneUBO, spotLightCount), 132},
        {"shadowCascadeCount", offsetof(SceneUBO, shadowCascadeCount), 136},
        {"_pad2", offsetof(SceneUBO, _pad2), 140},
        {"shadowMatrices", offsetof(SceneUBO, shadowMatrices), 144},
        {"cascadeSplits", offsetof(SceneUBO, cascadeSplits), 400},
        {"shCoefficients", offsetof(SceneUBO, shCoefficients), 416},
        {"iblSpecular", offsetof(SceneUBO, iblSpecular), 560},
        {"reflectionProbeMode", offsetof(SceneUBO, reflectionProbeMode), 576},
        {"reflectionProbePositions", offsetof(SceneUBO, reflectionProbePositions), 592},
        {"vsmConfig", offsetof(SceneUBO, vsmConfig), 656},
        {"vsmLevelExtents", offsetof(SceneUBO, vsmLevelExtents), 672},
        {"vsmLevelMatrices", offsetof(SceneUBO, vsmLevelMatrices), 688},
        {"auroraIndirect", offsetof(SceneUBO, auroraIndirect), 944},
        {"rtReflections", offsetof(SceneUBO, rtReflections), 960},
        {"rtShadows", offsetof(SceneUBO, rtShadows), 976},
        {"rtGI", offsetof(SceneUBO, rtGI), 992},
        {"spotShadowMatrices", offsetof(SceneUBO, spotShadowMatrices), 1008},
        {"spotShadowCount", offsetof(SceneUBO, spotShadowCount), 2032},
        {"_padShadow0", offsetof(SceneUBO, _padShadow0), 2036},
        {"_padShadow2", offsetof(SceneUBO, _padShadow2), 2044},
        {"areaLightCount", offsetof(SceneUBO, areaLightCount), 2048},
        {"_padArea2", offsetof(SceneUBO, _padArea2), 2060},
        {"clusterParams", offsetof(SceneUBO, clusterParams), 2064},
        {"clusterDepth", offsetof(SceneUBO, clusterDepth), 2080},
        {"clusterStochastic", offsetof(SceneUBO, clusterStochastic), 2096},
        {"meshAmbient", offsetof(SceneUBO, meshAmbient), 2112},
    };
    for (const Field& f : fields) {
        EXPECT_EQ(f.offset, f.expected) << f.name;
    }
    // The last listed field starts at 2112, leaving it 16 bytes. The second check ties the struct
    // to the byte count in the buffer layout, so changing one without the other fails.
    EXPECT_EQ(sizeof(SceneUBO), 2128u);
    EXPECT_EQ(sizeof(SceneUBO), SceneBufferLayout::kSceneUniformBytes);
}

// Twelve floats: position and radius, colour and intensity, then the shadow slot and three zeros.
// The slot is stored as a float, and -1, meaning no slot, must come through unclamped.
TEST(SceneUniforms, PointLightRecordBytes) {
    PointLightEntry light;
    light.position = {1.0f, 2.0f, 3.0f};
    light.radius = 4.0f;
    light.color = {0.5f, 0.25f, 0.125f};
    light.intensity = 8.0f;
    EXPECT_EQ(Floats(MakePointLightData(light, 2)),
              (std::vector<float>{1, 2, 3, 4, 0.5f, 0.25f, 0.125f, 8, 2, 0, 0, 0}));
    EXPECT_EQ(Floats(MakePointLightData(light, -1))[8], -1.0f);
}

TEST(SceneUniforms, SpotLightRecordBytes) {
    SpotLightEntry light;
    light.position = {1.0f, 2.0f, 3.0f};
    light.range = 10.0f;
    light.direction = {0.0f, 0.0f, -2.0f};
    light.innerConeAngle = 60.0f;
    light.outerConeAngle = 90.0f;
    light.color = {1.0f, 0.5f, 0.0f};
    light.intensity = 3.0f;
    // The direction (0, 0, -2) must arrive as the unit vector (0, 0, -1). The cone angles are in
    // degrees and stored as cosines of the whole given angle, not half of it: 60 becomes 0.5. The
    // inner cosine sits beside the direction at index 7 and the outer one after the colour at
    // index 12.
    const std::vector<float> f = Floats(MakeSpotLightData(light, 5));
    ASSERT_EQ(f.size(), 16u);
    EXPECT_EQ((std::vector<float>(f.begin(), f.begin() + 7)), (std::vector<float>{1, 2, 3, 10, 0, 0, -1}));
    EXPECT_FLOAT_EQ(f[7], std::cos(60.0f * 0.017453292f));
    EXPECT_EQ((std::vector<float>(f.begin() + 8, f.begin() + 12)), (std::vector<float>{1, 0.5f, 0, 3}));
    EXPECT_FLOAT_EQ(f[12], std::cos(90.0f * 0.017453292f));
    EXPECT_EQ(f[13], 5.0f);
    EXPECT_EQ(f[14], 0.0f);
    EXPECT_EQ(f[15], 0.0f);

    light.direction = {0.0f, 0.0f, 0.0f};  // too short to normalise: written as is
    const std::vector<float> zero = Floats(MakeSpotLightData(light, -1));
    // Dividing by the zero length would turn these into NaN, which compares unequal to 0.
    EXPECT_EQ(zero[4], 0.0f);
    EXPECT_EQ(zero[5], 0.0f);
    EXPECT_EQ(zero[6], 0.0f);
    EXPECT_FALSE(std::isnan(zero[4]));
    EXPECT_EQ(zero[13], -1.0f);
}

// Four rows pair a vector with a scalar: position with shape, then the three axes in argument
// order with width, height and radius. Colour with intensity follows, then range, falloff exponent
// and the two-sided flag, making 24 floats.
TEST(SceneUniforms, AreaLightRecordBytes) {
    core::AreaLight light;
    light.shape = 2;
    light.color = {0.1f, 0.2f, 0.3f};
    light.intensity = 7.0f;
    light.width = 2.0f;
    light.height = 3.0f;
    light.radius = 0.75f;
    light.range = 12.0f;
    light.falloffExponent = 1.5f;
    light.twoSided = true;
    const AreaLightRecord record =
        MakeAreaLightRecord(light, {4.0f, 5.0f, 6.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
    EXPECT_EQ(Floats(record), (std::vector<float>{4, 5, 6, 2,     1,    0,    0,    2, 0,  1,    0, 3,
                                                  0, 0, 1, 0.75f, 0.1f, 0.2f, 0.3f, 7, 12, 1.5f, 1, 0}));
    // Reads the two-sided flag by byte offset: 88 / 4 is float index 22, the third component of
    // the last row.
    float at88 = 0.0f;
    std::memcpy(&at88, reinterpret_cast<const char*>(&record) + 88, 4);
    EXPECT_EQ(at88, 1.0f);
    light.twoSided = false;
    EXPECT_EQ(MakeAreaLightRecord(light, {}, {}, {}, {}).rangeFalloffTwoSided.z, 0.0f);
}

// The first argument is the sun's height, from -1 to 1 here. The expected sh0 comes from the sum
// of sky and ground colours and sh1 from their difference: at night the blue difference is 0.06 -
// 0.012 = 0.048.
TEST(SceneUniforms, SkyLightingAtNightNoonAndHorizon) {
    const SkyLighting night = ComputeSkyLighting(-1.0f, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ(night.sky.r, 0.02f);
    EXPECT_FLOAT_EQ(night.sky.g, 0.03f);
    EXPECT_FLOAT_EQ(night.sky.b, 0.06f);
    EXPECT_FLOAT_EQ(night.ground.r, 0.02f);
    EXPECT_FLOAT_EQ(night.ground.g, 0.016f);
    EXPECT_FLOAT_EQ(night.ground.b, 0.012f);
    EXPECT_FLOAT_EQ(night.sh0.r, 0.04f * 0.5f * 0.886227f);
    EXPECT_FLOAT_EQ(night.sh1.b, 0.048f * 0.5f * 1.02333f);
    EXPECT_EQ(night.sh0.w, 0.0f);
    EXPECT_FLOAT_EQ(night.iblSpecular.w, 0.05f);

    // Sun high (t = 1, h = 0) with the settings' scales applied.
    const SkyLighting noon = ComputeSkyLighting(1.0f, 2.0f, 0.5f);
    // The second argument, 2, multiplies the sh0 and sh1 terms but leaves the sky and ground
    // colours alone.
    EXPECT_FLOAT_EQ(noon.sky.r, 0.25f);
    EXPECT_FLOAT_EQ(noon.sky.b, 0.95f);
    EXPECT_FLOAT_EQ(noon.ground.r, 0.1f);
    EXPECT_FLOAT_EQ(noon.sh0.r, (0.25f + 0.1f) * 0.5f * 0.886227f * 2.0f);
    EXPECT_FLOAT_EQ(noon.sh1.g, (0.45f - 0.08f) * 0.5f * 1.02333f * 2.0f);
    EXPECT_FLOAT_EQ(noon.iblSpecular.r, 0.6f * 0.25f);
    EXPECT_FLOAT_EQ(noon.iblSpecular.w, 0.25f);

    // Sun at the horizon: t = smoothstep(0.25), h = smoothstep(0.5) = 0.5.
    const SkyLighting horizon = ComputeSkyLighting(0.0f, 1.0f, 1.0f);
    // Smoothstep is x * x * (3 - 2x), so x = 0.25 gives t = 0.15625. The sky is then a
    // night-to-day mix by t plus a warm tint weighted 0.4 * h; red comes to about 0.246.
    const float t = 0.25f * 0.25f * (3.0f - 0.5f);
    EXPECT_FLOAT_EQ(horizon.sky.r, 0.25f * t + 0.02f * (1.0f - t) + 0.95f * 0.4f * 0.5f);
    EXPECT_FLOAT_EQ(horizon.sky.b, 0.95f * t + 0.06f * (1.0f - t) + 0.25f * 0.4f * 0.5f);
}

// The angle is the second argument times the third, in degrees, turned about the y axis, so the
// height stays put. A quarter turn takes +x to +z, and the input of length 2 shows that the result
// is normalised.
TEST(SceneUniforms, SunSpinKeepsElevationAndTurnsTheAzimuth) {
    const glm::vec3 start = glm::normalize(glm::vec3(1.0f, 1.0f, 0.0f));
    const glm::vec3 turned = SpinSunDirection(start, 2.0, 90.0f);  // 180 degrees
    EXPECT_NEAR(turned.x, -start.x, 1e-5f);
    EXPECT_NEAR(turned.y, start.y, 1e-6f);
    EXPECT_NEAR(turned.z, 0.0f, 1e-5f);
    const glm::vec3 quarter = SpinSunDirection({2.0f, 0.0f, 0.0f}, 1.0, 90.0f);
    EXPECT_NEAR(quarter.x, 0.0f, 1e-6f);
    EXPECT_NEAR(quarter.z, 1.0f, 1e-6f);
    EXPECT_NEAR(glm::length(quarter), 1.0f, 1e-6f);
}

TEST(SceneUniforms, RtReflectionSwitch) {
    struct Case {
        bool reflReady, reflOn, refrReady, refrOn, glossy;
        glm::vec4 expected;
    };
    // An effect needs both its ready and on flags. Active reflections or glossy set x; active
    // refraction sets z and, in the fifth row, clears x even though reflections are active too.
    // The y component is 1 throughout.
    const Case cases[] = {
        {false, false, false, false, false, {0, 1, 0, 0}}, {true, true, false, false, false, {1, 1, 0, 0}},
        {true, false, false, false, false, {0, 1, 0, 0}},  {false, false, false, false, true, {1, 1, 0, 0}},
        {true, true, true, true, false, {0, 1, 1, 0}},     {true, true, true, false, false, {1, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ComputeRtReflectionsSwitch(c.reflReady, c.reflOn, c.refrReady, c.refrOn, c.glossy), c.expected);
    }
}

// One bit per cluster, 32 to a word, so 3456 clusters fill 108 words. Only whether a count is
// nonzero matters: cluster 33 is bit 1 of word 1, hence the value 2, and cluster 3455 with its
// count of 5 sets just bit 31 of word 107.
TEST(SceneUniforms, ClusterOccupancyBits) {
    ClusterGridOutput clusters;
    clusters.counts.assign(3456, 0);
    clusters.counts[0] = 1;
    clusters.counts[33] = 2;
    clusters.counts[3455] = 5;
    const auto words = BuildClusterOccupancy(clusters);
    ASSERT_EQ(words.size(), 108u);
    EXPECT_EQ(words[0], 1u);
    EXPECT_EQ(words[1], 2u);
    EXPECT_EQ(words[107], 0x80000000u);
    for (std::size_t i = 2; i < 107; ++i) {
        EXPECT_EQ(words[i], 0u);
    }
}

TEST(ShadowSlots, SlotsInListOrderUpToTheAtlasSize) {
    std::vector<SpotLightEntry> spots(20);
    for (std::size_t i = 0; i < spots.size(); ++i) {
        spots[i].castShadows = i != 1;  // light 1 casts none
    }
    std::vector<std::int32_t> slots = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
    // The vector goes in too long and full of sevens, so the call must resize it to the light
    // count and overwrite the old values. Lights that cast nothing use up no slot, which is why
    // light 2 gets slot 1 and light 16 gets the last one, 15.
    AssignSpotShadowSlots(spots, slots);
    ASSERT_EQ(slots.size(), 20u);
    EXPECT_EQ(slots[0], 0);
    EXPECT_EQ(slots[1], -1);
    EXPECT_EQ(slots[2], 1);
    EXPECT_EQ(slots[16], 15);
    EXPECT_EQ(slots[17], -1);  // the 17th caster finds no slot

    std::vector<PointLightEntry> points(6);
    for (PointLightEntry& p : points) {
        p.castShadows = true;
    }
    // Reuses the 20-entry result, which must shrink to six. Point lights have four slots, so the
    // fifth and sixth casters get -1.
    AssignPointShadowSlots(points, slots);
    EXPECT_EQ(slots, (std::vector<std::int32_t>{0, 1, 2, 3, -1, -1}));
}

// Looking straight down makes the direction parallel to the y axis, where a view basis built from
// a y up vector would collapse.
TEST(ShadowSlots, SpotMatrixLooksDownTheCone) {
    SpotLightEntry light;
    light.position = {1.0f, 5.0f, 2.0f};
    light.direction = {0.0f, -1.0f, 0.0f};  // straight down: the other up vector
    light.outerConeAngle = 30.0f;
    light.range = 20.0f;
    const glm::mat4 m = ComputeSpotShadowMatrix(light);
    // The direction has unit length, so its multiples are distances along the cone's axis. A point
    // on the axis must land at the centre of the map after the divide by w.
    const glm::vec4 centre = m * glm::vec4(light.position + light.direction * 10.0f, 1.0f);
    EXPECT_NEAR(centre.x / centre.w, 0.0f, 1e-5f);
    EXPECT_NEAR(centre.y / centre.w, 0.0f, 1e-5f);
    // Depth runs from 0 at the near plane, 0.1 from the light, to 1 at the light's range of 20.
    const glm::vec4 farPoint = m * glm::vec4(light.position + light.direction * 20.0f, 1.0f);
    EXPECT_NEAR(farPoint.z / farPoint.w, 1.0f, 1e-5f);
    const glm::vec4 nearPoint = m * glm::vec4(light.position + light.direction * 0.1f, 1.0f);
    EXPECT_NEAR(nearPoint.z / nearPoint.w, 0.0f, 1e-5f);
}

}  // namespace
}  // namespace kavo::test
