// The cinematic console commands of a headless engine: the demo, the
// controls over the active sequence, and the player's update in the loop.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/components/identity_components.h"
#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "tests/app/headless_engine.h"
#include "tests/common/log_capture.h"

namespace kavo::app {
namespace {

using test_support::ExpectReplies;
using test_support::HeadlessEngine;
using test_support::InHeadlessChild;
using test_support::RunInChildCopy;

// The one entity named CineCube, or the null handle.
EntityID FindCube(core::World& world) {
    EntityID found;
    int count = 0;
    world.ForEach<core::Name>([&](EntityID id, core::Name& name) {
        if (std::string(name.name) == "CineCube") {
            found = id;
            ++count;
        }
    });
    EXPECT_LE(count, 1);
    return found;
}

TEST(EngineSequenceCommandsTest, DemoAndControlsReply) {
    InHeadlessChild([](HeadlessEngine& engine) {
        core::World& world = *engine.Get().GetWorld();
        ExpectReplies({
            {"seq.play", "no active sequence (seq.test first)"},
            {"seq.info", "no active sequence (seq.test first)"},
            {"seq.scrub 1", "no active sequence"},
            {"seq.scrub", "no active sequence"},
            {"seq.pause", "paused"},
            {"seq.stop", "stopped"},
            {"seq.test", "seq.test: playing 3s demo (CineCube slides 0->6 on X, 'midpoint' event @1.5s)"},
            {"seq.info", "sequence: 0.00/3.00s, 2 tracks, playing, looping"},
        });
        const EntityID cube = FindCube(world);
        ASSERT_FALSE(cube.IsNull());
        EXPECT_EQ(world.GetComponent<Transform>(cube)->position, glm::vec3(0.0f, 2.0f, 0.0f));
        const core::MeshComponent* mesh = world.GetComponent<core::MeshComponent>(cube);
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->meshID, 0u);
        EXPECT_TRUE(mesh->visible && mesh->useLightmap);

        // A live cube is reused with its current values.
        world.GetComponent<Transform>(cube)->position.z = 7.0f;
        ExpectReplies({{"seq.test", "seq.test: playing 3s demo (CineCube slides 0->6 on X, 'midpoint' event @1.5s)"}});
        EXPECT_EQ(FindCube(world), cube);
        EXPECT_EQ(world.GetAliveCount(), 1u);
        EXPECT_EQ(world.GetComponent<Transform>(cube)->position.z, 7.0f);
        ExpectReplies({{"seq.scrub 1", "scrubbed to 1.00s"}});
        EXPECT_EQ(world.GetComponent<Transform>(cube)->position, glm::vec3(2.0f, 2.0f, 0.0f));  // applied at once
        ExpectReplies({{"seq.test", "seq.test: playing 3s demo (CineCube slides 0->6 on X, 'midpoint' event @1.5s)"}});

        ExpectReplies({
            {"seq.info", "sequence: 0.00/3.00s, 2 tracks, playing, looping"},  // restarted
            {"seq.scrub", "usage: seq.scrub <seconds>"},
            {"seq.scrub 1.5", "scrubbed to 1.50s"},
            {"seq.info", "sequence: 1.50/3.00s, 2 tracks, playing, looping"},
            // The reply names the time reached: words that are no finite number
            // get the usage and leave the time; a seek past an end is clamped.
            {"seq.scrub abc", "usage: seq.scrub <seconds>"},
            {"seq.scrub nan", "usage: seq.scrub <seconds>"},
            {"seq.scrub inf", "usage: seq.scrub <seconds>"},
            {"seq.scrub 2x", "usage: seq.scrub <seconds>"},
            {"seq.info", "sequence: 1.50/3.00s, 2 tracks, playing, looping"},
            {"seq.scrub 10", "scrubbed to 3.00s"},
            {"seq.scrub 1e30", "scrubbed to 3.00s"},
            {"seq.info", "sequence: 3.00/3.00s, 2 tracks, playing, looping"},
            {"seq.scrub -1", "scrubbed to 0.00s"},
            {"seq.scrub 2.25", "scrubbed to 2.25s"},
            {"seq.pause", "paused"},
            {"seq.info", "sequence: 2.25/3.00s, 2 tracks, stopped, looping"},
            {"seq.play", "playing"},
            {"seq.info", "sequence: 2.25/3.00s, 2 tracks, playing, looping"},
            {"seq.stop", "stopped"},
            {"seq.info", "sequence: 0.00/3.00s, 2 tracks, stopped, looping"},
        });
        EXPECT_EQ(world.GetComponent<Transform>(cube)->position.x, 4.5f);  // the 2.25 s pose until applied again

        // Once the cube is gone, the next demo makes a new one.
        ASSERT_EQ(HeadlessEngine::Run("destroy_entity " + std::to_string(cube.index)), "Entity destroyed");
        HeadlessEngine::Run("create_entity filler");  // takes the freed slot
        ExpectReplies({{"seq.test", "seq.test: playing 3s demo (CineCube slides 0->6 on X, 'midpoint' event @1.5s)"}});
        const EntityID second = FindCube(world);
        ASSERT_FALSE(second.IsNull());
        EXPECT_NE(second, cube);
        EXPECT_EQ(world.GetAliveCount(), 2u);
    });
}

TEST(EngineSequenceCommandsTest, FixedStepsPlayTheDemoAndLogTheMidpointOnce) {
    if (RunInChildCopy()) {
        return;
    }
    test::LogCapture log;
    HeadlessEngine engine({"--frames=110"});
    ASSERT_TRUE(engine.Ok());
    ASSERT_EQ(HeadlessEngine::Run("seq.test").rfind("seq.test: playing", 0), 0u);
    engine.Get().Run();
    const std::uint64_t ticks = engine.Get().GetTickCount();
    ASSERT_GE(ticks, 95u);   // the first frame may run none
    ASSERT_LT(ticks, 180u);  // less than one pass of the loop
    core::World& world = *engine.Get().GetWorld();
    const float seconds = static_cast<float>(ticks) / 60.0f;
    EXPECT_NEAR(world.GetComponent<Transform>(FindCube(world))->position.x, 2.0f * seconds, 1e-3f);
    std::size_t events = 0;
    for (const auto& line : log.Lines()) {
        events += line.message == "Sequence event 'midpoint' @ 1.50s" && line.category == "App" ? 1 : 0;
    }
    EXPECT_EQ(events, 1u);
    EXPECT_TRUE(log.Has("Cinematics live (SequencePlayer)"));
}

}  // namespace
}  // namespace kavo::app
