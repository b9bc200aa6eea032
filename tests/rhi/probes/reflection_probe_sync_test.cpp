// The probe table's sync with the World's ReflectionProbe components: which
// probes count, what they overwrite, and when the probes must be captured again.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/rhi/private/probes/reflection_probes.h"
#include "engine/rhi/renderer.h"
#include "tests/common/placed_entity.h"

namespace kavo::test {
namespace {

using rhi::Renderer;

// Runs the probe sync against a small World on a renderer that is never started, and checks what
// it writes. A test places or edits probe entities, calls Sync() and then looks at the command
// values in the settings, the table in Snapshot() and the refresh flag. The sync finds changes by
// comparing the gathered probes with that table, which still holds the previous sync's result. The
// order of calls therefore matters: the first Sync() after a change uses the change up, and the
// next one has to report nothing.
class ReflectionProbeSyncTest : public ::testing::Test {
protected:
    void SetUp() override { renderer.sceneWorld = &world; }

    EntityID AddProbe(const glm::vec3& position, float radius, bool enabled = true) {
        const EntityID id = AddEntityAt(world, position);
        world.AddComponent(id, core::ReflectionProbe{enabled, radius});
        return id;
    }

    /// One sync; whether it asked for a capture (the flag is then cleared,
    /// as BeginFrame does after capturing).
    bool Sync() {
        // Cleared beforehand too, so a true result can come from this sync alone and not from a
        // request left in the settings.
        renderer.settings.reflectionProbeRefresh = false;
        renderer.SyncReflectionProbes();
        const bool dirty = renderer.settings.reflectionProbeRefresh;
        renderer.settings.reflectionProbeRefresh = false;
        return dirty;
    }

    // Declared before the renderer, so it is destroyed after it: the renderer holds a pointer to
    // this World.
    core::World world;
    Renderer renderer;
};

TEST_F(ReflectionProbeSyncTest, AWorldWithoutEnabledProbesKeepsTheCommandValuesAndNeverCaptures) {
    // One edited value in each of count, positions and radii, so an overwrite of any of the three
    // arrays or the count would show below.
    renderer.settings.reflectionProbeCount = 3;
    renderer.settings.reflectionProbePositions[1] = glm::vec3(5.0f, 6.0f, 7.0f);
    renderer.settings.reflectionProbeRadii[2] = 12.0f;
    AddProbe(glm::vec3(1.0f), 10.0f, false);  // disabled: never gathered
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_FALSE(Sync());
    }
    EXPECT_EQ(renderer.settings.reflectionProbeCount, 3u);
    EXPECT_EQ(renderer.settings.reflectionProbePositions[1], glm::vec3(5.0f, 6.0f, 7.0f));
    EXPECT_EQ(renderer.settings.reflectionProbeRadii[2], 12.0f);
    EXPECT_EQ(renderer.reflectionProbes->Snapshot().count, 0u);
    // Without a World nothing happens at all.
    renderer.sceneWorld = nullptr;
    // This probe is enabled and would be gathered through the World pointer, so the false below
    // comes from the null sceneWorld.
    AddProbe(glm::vec3(2.0f), 4.0f);
    EXPECT_FALSE(Sync());
    EXPECT_EQ(renderer.settings.reflectionProbeCount, 3u);
}

TEST_F(ReflectionProbeSyncTest, EnabledProbesOverwriteTheCommandValuesEveryFrameAndCaptureOnlyOnChange) {
    // The disabled probe stands between the two enabled ones: the gathered probes are packed, so
    // the third entity has to land in slot 1.
    AddProbe(glm::vec3(1.0f, 2.0f, 3.0f), 20.0f);
    AddProbe(glm::vec3(-4.0f, 1.0f, 0.5f), 8.0f, false);
    AddProbe(glm::vec3(0.0f, 5.0f, -2.0f), 30.0f);
    EXPECT_TRUE(Sync());
    EXPECT_EQ(renderer.settings.reflectionProbeCount, 2u);
    EXPECT_EQ(renderer.settings.reflectionProbePositions[0], glm::vec3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(renderer.settings.reflectionProbeRadii[0], 20.0f);
    EXPECT_EQ(renderer.settings.reflectionProbePositions[1], glm::vec3(0.0f, 5.0f, -2.0f));
    EXPECT_EQ(renderer.settings.reflectionProbeRadii[1], 30.0f);
    // Entries past the gathered ones keep their (default) values.
    EXPECT_EQ(renderer.settings.reflectionProbePositions[2], glm::vec3(0.0f, 2.0f, 0.0f));
    EXPECT_EQ(renderer.settings.reflectionProbeRadii[3], 500.0f);
    EXPECT_EQ(renderer.reflectionProbes->Snapshot().count, 2u);
    EXPECT_EQ(renderer.reflectionProbes->Snapshot().entries[1], glm::vec4(0.0f, 5.0f, -2.0f, 30.0f));
    // Unlike the settings, the table zeroes its unused entries; a used one is the position in xyz
    // and the radius in w.
    EXPECT_EQ(renderer.reflectionProbes->Snapshot().entries[2], glm::vec4(0.0f));

    // An unchanged World: no capture, however often; command values are
    // overwritten again on the next frame, still without a capture.
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_FALSE(Sync());
    }
    // The comparison is against the table, not the settings, so these edits are undone without
    // counting as a change.
    renderer.settings.reflectionProbeCount = 4;
    renderer.settings.reflectionProbePositions[0] = glm::vec3(9.0f);
    renderer.settings.reflectionProbeRadii[1] = 0.5f;
    EXPECT_FALSE(Sync());
    EXPECT_EQ(renderer.settings.reflectionProbeCount, 2u);
    EXPECT_EQ(renderer.settings.reflectionProbePositions[0], glm::vec3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(renderer.settings.reflectionProbeRadii[1], 30.0f);

    // Any change of position, radius, enabled state or count captures once.
    world.ForEach<Transform, core::ReflectionProbe>([](EntityID, Transform& t, core::ReflectionProbe& p) {
        // The radius of 30 singles out the probe in slot 1, whose y goes from 5 to 5.5.
        if (p.influenceRadius == 30.0f) {
            t.position.y = 5.5f;
        }
    });
    EXPECT_TRUE(Sync());
    EXPECT_FALSE(Sync());
    world.ForEach<core::ReflectionProbe>([](EntityID, core::ReflectionProbe& p) { p.enabled = true; });
    EXPECT_TRUE(Sync());
    EXPECT_EQ(renderer.settings.reflectionProbeCount, 3u);
    EXPECT_FALSE(Sync());
}

TEST_F(ReflectionProbeSyncTest, AFifthProbeIsIgnoredInWorldOrder) {
    for (int i = 0; i < 5; ++i) {
        // Position and radius both carry the index, so slot i shows which entity filled it: radii
        // 10 to 13 are kept, 14 is left out.
        AddProbe(glm::vec3(static_cast<float>(i), 0.0f, 0.0f), 10.0f + static_cast<float>(i));
    }
    EXPECT_TRUE(Sync());
    EXPECT_EQ(renderer.settings.reflectionProbeCount, 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(renderer.settings.reflectionProbePositions[i].x, static_cast<float>(i));
        EXPECT_EQ(renderer.settings.reflectionProbeRadii[i], 10.0f + static_cast<float>(i));
    }
    // Moving the ignored fifth probe changes nothing.
    world.ForEach<Transform, core::ReflectionProbe>([](EntityID, Transform& t, core::ReflectionProbe&) {
        if (t.position.x == 4.0f) {
            t.position.y = 100.0f;
        }
    });
    // The table holds just the four gathered probes, so there is nothing the move could differ
    // from.
    EXPECT_FALSE(Sync());
}

TEST_F(ReflectionProbeSyncTest, RemovingEveryProbeCapturesOnceWithTheLastPositions) {
    const EntityID a = AddProbe(glm::vec3(1.0f, 1.0f, 1.0f), 5.0f);
    const EntityID b = AddProbe(glm::vec3(2.0f, 2.0f, 2.0f), 6.0f);
    EXPECT_TRUE(Sync());
    // Losing the component and losing the whole entity must both take a probe out of the gathered
    // set.
    world.RemoveComponent<core::ReflectionProbe>(a);
    world.DestroyEntity(b);
    EXPECT_TRUE(Sync());
    EXPECT_EQ(renderer.reflectionProbes->Snapshot().count, 0u);
    EXPECT_EQ(renderer.reflectionProbes->Snapshot().entries[0], glm::vec4(0.0f));
    // With nothing gathered the settings are not written, so the requested capture still covers
    // two probes at their last places.
    EXPECT_EQ(renderer.settings.reflectionProbeCount, 2u);
    EXPECT_EQ(renderer.settings.reflectionProbePositions[1], glm::vec3(2.0f));
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_FALSE(Sync());
    }
}

// NaN compares unequal to itself, so the comparison with the previous table finds a difference on
// every sync, although the World stands still.
TEST_F(ReflectionProbeSyncTest, AProbeThatIsNotANumberCapturesEveryFrame) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        glm::vec3 position;
        float radius;
    };
    const Case cases[] = {{{nan, 1.0f, 1.0f}, 5.0f}, {{0.0f, 0.0f, nan}, 5.0f}, {{1.0f, 2.0f, 3.0f}, nan}};
    for (const Case& c : cases) {
        // A fresh World and renderer for each case, so that no table from the case before takes
        // part in the comparison.
        core::World local;
        Renderer r;
        r.sceneWorld = &local;
        const EntityID id = AddEntityAt(local, c.position);
        local.AddComponent(id, core::ReflectionProbe{true, c.radius});
        for (int frame = 0; frame < 3; ++frame) {
            // Without this reset the request of frame 0 would satisfy the later frames as well.
            r.settings.reflectionProbeRefresh = false;
            r.SyncReflectionProbes();
            EXPECT_TRUE(r.settings.reflectionProbeRefresh) << "frame " << frame;
        }
    }
}

}  // namespace
}  // namespace kavo::test
