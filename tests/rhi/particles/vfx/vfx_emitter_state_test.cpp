// What the VFX gathers turn live particles into: mesh instances, ribbon
// trails and streaks, beams and point lights, appended in slot order.
#include "engine/rhi/particles/vfx/vfx_emitter_state.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kavo::rhi {
namespace {

// Rotation and velocity keep their defaults; tests that need them set them on the returned
// particle's slot afterwards.
CPUParticle Live(const glm::vec3& position, const glm::vec4& color, float size = 1.0f) {
    CPUParticle p;
    p.position = position;
    p.color = color;
    p.size = size;
    p.alive = 1;
    return p;
}

// Slots 0 and 2 live, 1 free: every gather skips slot 1.
VFXEmitterState ThreeSlots() {
    VFXEmitterState state;
    state.particles = {Live({1, 2, 3}, {0.5f, 0.25f, 1.0f, 0.5f}, 2.0f), CPUParticle{},
                       Live({-4, 0, 8}, {1.0f, 1.0f, 0.0f, 1.0f}, 0.5f)};
    // A position no live particle has, so output from the free slot would show up in the
    // comparisons.
    state.particles[1].position = {99, 99, 99};
    // Set by hand because the particles are placed directly in the list; it must match the two
    // live slots.
    state.liveCount = 2;
    return state;
}

// Compares exactly, without tolerance, so expected values have to be representable or computed
// with the same rounding as the gather.
void ExpectLine(const DebugLine& line, const glm::vec3& from, const glm::vec3& to, const glm::vec4& color) {
    EXPECT_EQ(glm::vec3(line.fromX, line.fromY, line.fromZ), from);
    EXPECT_EQ(glm::vec3(line.toX, line.toY, line.toZ), to);
    EXPECT_EQ(glm::vec4(line.r, line.g, line.b, line.a), color);
}

TEST(VFXEmitterStateTest, MeshInstancesAreTranslateRotateAboutYScale) {
    VFXEmitterState state = ThreeSlots();
    state.particles[2].rotation = 0.5f;
    // The element already present stays at index 0, which puts slot 0's instance at out[1] and
    // slot 2's at out[2].
    std::vector<VFXMeshInstance> out(1);  // appended after what is there
    state.GatherMeshInstances(out);
    ASSERT_EQ(out.size(), 3u);
    // Rotation exactly 0: the identity rotation, no rounding.
    const glm::mat4 first(glm::vec4(2, 0, 0, 0), glm::vec4(0, 2, 0, 0), glm::vec4(0, 0, 2, 0), glm::vec4(1, 2, 3, 1));
    EXPECT_EQ(out[1].model, first);
    EXPECT_EQ(out[1].color, glm::vec4(0.5f, 0.25f, 1.0f, 0.5f));
    // Size 0.5 is multiplied into the sine and cosine first, since the matrix below is compared
    // for exact equality.
    const float c = std::cos(0.5f) * 0.5f;
    const float s = std::sin(0.5f) * 0.5f;
    // glm takes columns: the first three are the rotated axes scaled by size, the last is the
    // translation.
    const glm::mat4 second(glm::vec4(c, 0, -s, 0), glm::vec4(0, 0.5f, 0, 0), glm::vec4(s, 0, c, 0),
                           glm::vec4(-4, 0, 8, 1));
    EXPECT_EQ(out[2].model, second);
    // +X turns towards -Z for a positive angle about +Y.
    const glm::vec4 x = out[2].model * glm::vec4(1, 0, 0, 0);
    EXPECT_LT(x.z, 0.0f);
}

TEST(VFXEmitterStateTest, RibbonTrailFadesFromBlackAtItsOldestPoint) {
    VFXEmitterState state = ThreeSlots();
    // Trails are matched to particles by slot index, so trails[2] belongs to particle 2.
    std::vector<std::vector<glm::vec3>> trails(3);
    trails[0] = {{0, 0, 0}};  // one point: nothing
    for (int k = 0; k < 8; ++k) {
        trails[1].push_back({static_cast<float>(k), 0, 0});  // free slot: nothing
        trails[2].push_back({0, static_cast<float>(k), 0});
    }
    std::vector<DebugLine> out;
    state.GatherRibbonTrails(trails, out);
    ASSERT_EQ(out.size(), 7u);
    for (int k = 1; k <= 7; ++k) {
        // Eight points give seven segments. Segment k ends at point k and scales the particle's
        // RGB by k/7, so the newest has full colour; alpha stays 1 throughout.
        const float f = static_cast<float>(k) / 7.0f;
        ExpectLine(out[k - 1], {0, k - 1, 0}, {0, k, 0}, {f, f, 0.0f, 1.0f});
    }
    EXPECT_EQ(out[0].r, 1.0f / 7.0f);  // the oldest segment starts nearest black
    // Slots past the trail list have no trail.
    trails.resize(2);
    // With slot 2's trail gone, what remains is a single point and a free slot's trail, so nothing
    // may be drawn.
    out.clear();
    state.GatherRibbonTrails(trails, out);
    EXPECT_TRUE(out.empty());
}

TEST(VFXEmitterStateTest, StreaksBeamsAndLightsPerLiveParticle) {
    VFXEmitterState state = ThreeSlots();
    state.particles[0].velocity = {0, 6, 0};
    state.particles[2].velocity = {3, 0, 0};

    std::vector<DebugLine> streaks;
    // A streak runs from position minus velocity times 0.5 to the position: slot 0 starts at y = 2
    // - 6 * 0.5 = -1, slot 2 at x = -4 - 3 * 0.5 = -5.5.
    state.GatherRibbons(0.5f, streaks);
    ASSERT_EQ(streaks.size(), 2u);
    ExpectLine(streaks[0], {1, -1, 3}, {1, 2, 3}, {0.5f, 0.25f, 1.0f, 0.5f});
    ExpectLine(streaks[1], {-5.5f, 0, 8}, {-4, 0, 8}, {1, 1, 0, 1});

    std::vector<DebugLine> beams;
    // Every beam starts at the point passed in and ends at its particle, in that particle's
    // colour.
    state.GatherBeams({7, 7, 7}, beams);
    ASSERT_EQ(beams.size(), 2u);
    ExpectLine(beams[0], {7, 7, 7}, {1, 2, 3}, {0.5f, 0.25f, 1.0f, 0.5f});
    ExpectLine(beams[1], {7, 7, 7}, {-4, 0, 8}, {1, 1, 0, 1});

    VFXEmitterDesc desc;
    desc.kind = VFXRendererKind::Light;
    desc.lightColor = {2.0f, 4.0f, 8.0f};
    desc.lightIntensity = 3.0f;
    desc.lightRange = 5.0f;
    std::vector<PointLightEntry> lights(1);
    state.GatherLights(desc, lights);
    ASSERT_EQ(lights.size(), 3u);
    const PointLightEntry& l = lights[1];
    EXPECT_EQ(l.position, glm::vec3(1, 2, 3));
    // The light colour is multiplied by the particle's RGB: 2 * 0.5, 4 * 0.25, 8 * 1. Intensity is
    // scaled by alpha, 3 * 0.5 = 1.5, and range by size, 5 * 2 = 10.
    EXPECT_EQ(l.color, glm::vec3(1.0f, 1.0f, 8.0f));
    EXPECT_EQ(l.intensity, 1.5f);
    EXPECT_EQ(l.radius, 10.0f);
    EXPECT_EQ(l.attenuationConstant, 1.0f);
    EXPECT_EQ(l.attenuationLinear, 0.09f);
    EXPECT_EQ(l.attenuationQuadratic, 0.032f);
    EXPECT_FALSE(l.castShadows);
    EXPECT_EQ(l.shadowIndex, -1);
    EXPECT_EQ(lights[2].position, glm::vec3(-4, 0, 8));
    // Slot 2 has size 0.5, so its radius is 5 * 0.5 = 2.5.
    EXPECT_EQ(lights[2].radius, 2.5f);
}

}  // namespace
}  // namespace kavo::rhi
