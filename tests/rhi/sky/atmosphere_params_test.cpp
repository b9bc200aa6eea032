/*
 * Checks the CPU-side rules that prepare the atmosphere's inputs and decide when its results are
 * computed again. MakeAtmosphereSun turns a direction and an intensity into the sun that both the
 * sky view check and MakeAerialPushData take. The two recompute checks compare current inputs with
 * the last ones used, but differ in strictness: the sky view tolerates small changes, while the
 * aerial data must match bit for bit. Both also recompute when nothing has been computed yet, even
 * if the inputs are equal.
 */
#include "engine/rhi/private/sky/atmosphere_params.h"

#include <gtest/gtest.h>

#include <cmath>

#include <glm/trigonometric.hpp>

namespace kavo::test {
namespace {

using namespace kavo::rhi;

TEST(AtmosphereParams, SunIsNormalisedWithStrengthSixTimesIntensity) {
    // The vector (0, 3, 4) has length 5, giving 0.6 and 0.8, and the strength is 6 * 3 = 18.
    const SkyViewSun sun = MakeAtmosphereSun(glm::vec3(0.0f, 3.0f, 4.0f), 3.0f);
    EXPECT_FLOAT_EQ(sun.direction.y, 0.6f);
    EXPECT_FLOAT_EQ(sun.direction.z, 0.8f);
    EXPECT_FLOAT_EQ(sun.strength, 18.0f);
    // A zero vector has no direction to normalise, so the sun falls back to straight up instead of
    // becoming NaN.
    EXPECT_EQ(MakeAtmosphereSun(glm::vec3(0.0f), 1.0f).direction, glm::vec3(0.0f, 1.0f, 0.0f));
}

TEST(AtmosphereParams, SkyViewIsRecomputedOnlyWhenTheSunChanges) {
    const SkyViewSun base = MakeAtmosphereSun(glm::vec3(0.3f, 1.0f, 0.5f), 3.0f);
    const SkyViewSun constructed;  // direction (0, 0, 0), strength -1
    // Rotates the base direction about y by the given angle (degrees).
    const auto turned = [&](float degrees) {
        // The base direction is steep, with a horizontal part of about 0.5, so a turn about y
        // moves it by only about half the angle. The 0.1 and 1.0 degree cases are really about
        // 0.05 and 0.5 degrees, on either side of 0.256.
        const float a = glm::radians(degrees);
        SkyViewSun s = base;
        s.direction = glm::vec3(base.direction.x * std::cos(a) - base.direction.z * std::sin(a), base.direction.y,
                                base.direction.x * std::sin(a) + base.direction.z * std::cos(a));
        return s;
    };
    const auto withIntensity = [&](float intensity) {
        return MakeAtmosphereSun(glm::vec3(0.3f, 1.0f, 0.5f), intensity);
    };
    struct Case {
        const char* what;
        bool firstUse;
        SkyViewSun current;
        SkyViewSun last;
        bool expected;
    };
    // Strength limits follow from the factor of 6. The base is 18, so 1% is 0.18: intensity 3.02
    // differs by 0.12 and 3.04 by 0.24. Near zero a percentage would allow almost nothing, so a
    // fixed margin between 0.009 and 0.012 takes over.
    const Case cases[] = {
        {"first use, never computed", true, base, constructed, true},
        {"first use, same sun", true, base, base, true},
        {"unchanged", false, base, base, false},
        {"construction state", false, base, constructed, true},
        {"intensity 3.02 is within 1%", false, withIntensity(3.02f), base, false},
        {"intensity 3.04 is beyond 1%", false, withIntensity(3.04f), base, true},
        {"small turn", false, turned(0.1f), base, false},
        {"turn past 0.256 degrees", false, turned(1.0f), base, true},
        {"tiny strengths: 0.009 apart", false, withIntensity(0.0015f), withIntensity(0.0f), false},
        {"tiny strengths: 0.012 apart", false, withIntensity(0.002f), withIntensity(0.0f), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShouldRecomputeSkyView(c.firstUse, c.current, c.last), c.expected) << c.what;
    }
}

TEST(AtmosphereParams, AerialPushDataCarriesTheStoredCameraAndSettings) {
    // A uniform matrix of 2 inverts to one of 0.5, so the check shows that the inverse is stored,
    // not the matrix passed in.
    const glm::mat4 viewProj = glm::mat4(2.0f);
    const SkyViewSun sun = MakeAtmosphereSun(glm::vec3(0.0f, 2.0f, 0.0f), 0.5f);
    const AerialPushData data = MakeAerialPushData(viewProj, glm::vec3(1.0f, 2.0f, 3.0f), sun, 32000.0f, 1.5f);
    EXPECT_EQ(data.invViewProj, glm::mat4(0.5f));
    EXPECT_EQ(data.cameraWorldPos, glm::vec4(1.0f, 2.0f, 3.0f, 1.0f));
    // The direction is normalised from (0, 2, 0), and w holds the strength, 6 * 0.5 = 3, not the
    // raw intensity.
    EXPECT_EQ(data.sunDirIntensity, glm::vec4(0.0f, 1.0f, 0.0f, 3.0f));
    EXPECT_EQ(data.params, glm::vec4(32000.0f, 1.5f, 0.0f, 0.0f));
    // The matrix takes 64 bytes and each vec4 16, so the fields follow one another without
    // padding.
    EXPECT_EQ(offsetof(AerialPushData, cameraWorldPos), 64u);
    EXPECT_EQ(offsetof(AerialPushData, sunDirIntensity), 80u);
    EXPECT_EQ(offsetof(AerialPushData, params), 96u);
}


TEST(AtmosphereParams, AerialIsRecomputedWhenAnyBitOfItsInputsChanges) {
    const SkyViewSun sun = MakeAtmosphereSun(glm::vec3(0.3f, 1.0f, 0.5f), 3.0f);
    const glm::mat4 viewProj(1.5f);
    const AerialPushData base = MakeAerialPushData(viewProj, glm::vec3(1.0f, 2.0f, 3.0f), sun, 32000.0f, 1.0f);
    // Copies the base and changes one field, so each row blames a single input. The nudges are
    // large enough to alter the stored float.
    const auto with = [&](auto change) {
        AerialPushData data = base;
        change(data);
        return data;
    };
    // With float comparison a NaN never equals itself and would force a recompute each time, while
    // -0 would equal 0. Comparing bits reverses both results.
    const float nan = std::nanf("");
    struct Case {
        const char* what;
        bool held;
        AerialPushData current;
        AerialPushData last;
        bool expected;
    };
    const Case cases[] = {
        {"never computed", false, base, base, true},
        {"unchanged", true, base, base, false},
        {"camera turned", true, with([](AerialPushData& d) { d.invViewProj[2][0] += 1e-6f; }), base, true},
        {"camera moved", true, with([](AerialPushData& d) { d.cameraWorldPos.x += 1e-4f; }), base, true},
        {"sun turned slightly", true, with([](AerialPushData& d) { d.sunDirIntensity.y += 1e-6f; }), base, true},
        {"sun strength", true, with([](AerialPushData& d) { d.sunDirIntensity.w *= 1.001f; }), base, true},
        {"max distance", true, with([](AerialPushData& d) { d.params.x = 16000.0f; }), base, true},
        {"density", true, with([](AerialPushData& d) { d.params.y = 0.0f; }), base, true},
        {"-0 is not 0", true, with([](AerialPushData& d) { d.params.z = -0.0f; }), base, true},
        {"the same NaN matches itself", true, with([&](AerialPushData& d) { d.params.y = nan; }),
         with([&](AerialPushData& d) { d.params.y = nan; }), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShouldRecomputeAerial(c.held, c.current, c.last), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace kavo::test
