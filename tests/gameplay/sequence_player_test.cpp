// The cinematic sequence player: the play head and its (a, b] key window,
// looping, seeking, track application, camera cuts, the entity name cache
// and nested sequences.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/components/identity_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "engine/gameplay/sequence_player.h"
#include "tests/common/placed_entity.h"

namespace kavo::gameplay {
namespace {

// Builds short sequences by hand, gives them to a SequencePlayer by pointer and calls Update
// against a World, then reads the play head, the transforms and what the callbacks recorded. While
// playing, Update moves the time, fires the keys it passed and applies the tracks to entities
// found by name; when paused, it still applies the pose. Between calls the player remembers fired
// keys, the current camera and resolved names, and Seek drops the first two. A sequence must
// outlive the player's use of it.
EntityID Named(core::World& world, const char* name, glm::vec3 position = glm::vec3(0.0f)) {
    const EntityID id = kavo::test::AddEntityAt(world, position);
    world.AddComponent(id, core::Name(name));
    return id;
}

SequenceTrack EventTrack(std::vector<float> times) {
    SequenceTrack track;
    // The type picks which key list counts: 3 is events, and the tests below use 0 for transforms,
    // 1 for floats, 2 for audio cues, 4 for camera cuts and 5 for nested sequences.
    track.type = 3;
    for (float t : times) {
        track.eventKeys.push_back({t, "e" + std::to_string(t)});
    }
    return track;
}

// The demo cinematic: CineCube slides 0 -> 6 on X over 3 s; "midpoint" at 1.5 s.
Sequence Demo() {
    Sequence seq;
    seq.duration = 3.0f;
    SequenceTrack move;
    move.type = 0;
    move.name = "Cube Move";
    move.target = "CineCube";
    move.transformKeys = {{0.0f, {0.0f, 2.0f, 0.0f}}, {3.0f, {6.0f, 2.0f, 0.0f}}};
    seq.AddTrack(move);
    SequenceTrack cues;
    cues.type = 3;
    cues.name = "Cues";
    cues.eventKeys = {{1.5f, "midpoint"}};
    // Added second, so its key is reached as HasFired(1, 0); swapping the two AddTrack calls would
    // break the tests that ask for it.
    seq.AddTrack(cues);
    return seq;
}

// The callback captures this, so a recorder must stay in place for as long as the player may fire.
// A copy would not receive the events.
struct Recorder {
    std::vector<std::pair<std::string, float>> events;
    void Attach(SequencePlayer& player) {
        player.onEvent = [this](const std::string& name, float t) { events.emplace_back(name, t); };
    }
};

TEST(SequencePlayerTest, DemoMovesTheCubeAndFiresMidpointOnceInItsWindow) {
    core::World world;
    const EntityID cube = Named(world, "CineCube", {0.0f, 2.0f, 0.0f});
    const Sequence seq = Demo();
    SequencePlayer player;
    Recorder rec;
    rec.Attach(player);
    player.sequence = &seq;
    player.playing = true;
    const float dt = 1.0f / 60.0f;
    float firedIn = -1.0f;
    for (int step = 0; step < 120; ++step) {  // 2 s
        const float before = player.time;
        const std::size_t count = rec.events.size();
        player.Update(dt, world);
        if (rec.events.size() != count) {
            // The play head before the step lies below the key and the one after it at or beyond,
            // so this step's window holds 1.5.
            firedIn = before;
            EXPECT_LT(before, 1.5f);
            EXPECT_GE(player.time, 1.5f);
        }
    }
    ASSERT_EQ(rec.events.size(), 1u);
    // The callback gets the key's own time, not the play head, which has usually moved a little
    // past it.
    EXPECT_EQ(rec.events[0], (std::pair<std::string, float>{"midpoint", 1.5f}));
    EXPECT_GT(firedIn, 1.4f);
    EXPECT_NEAR(world.GetComponent<Transform>(cube)->position.x, 4.0f, 1e-3f);  // 2 s of 3

    // Seek has just forgotten the fired key and the head stands right on it, yet the window of a
    // zero step is empty. The pose is still applied: half of 6 is 3.
    player.Seek(1.5f);
    player.Update(0.0f, world);
    EXPECT_EQ(world.GetComponent<Transform>(cube)->position, glm::vec3(3.0f, 2.0f, 0.0f));
    EXPECT_EQ(rec.events.size(), 1u);  // a zero step fires nothing
}

TEST(SequencePlayerTest, KeyWindowCases) {
    struct Case {
        const char* what;
        float duration;
        bool loop;
        float start;
        float dt;
        std::vector<float> keys;
        float expectedTime;
        bool expectedPlaying;
        std::vector<float> fired;
    };
    // In the wrap row 2.99 + 0.02 runs past 3 and lands on 0.01. The key at 2.995 is passed over,
    // 0.005 lies in (0, 0.01] and fires, and 0.02 is still ahead. The two zero-step rows show that
    // standing at the end neither wraps nor stops; only a step that moves does.
    const Case cases[] = {
        {"a key at 0 never fires", 3.0f, true, 0.0f, 0.5f, {0.0f, 0.25f}, 0.5f, true, {0.25f}},
        {"wrap skips the end, fires after 0", 3.0f, true, 2.99f, 0.02f, {2.995f, 0.005f, 0.02f}, 0.01f, true, {0.005f}},
        {"loop off stops at the end, firing up to it",
         3.0f,
         false,
         2.9f,
         0.5f,
         {2.95f, 3.0f, 0.1f},
         3.0f,
         false,
         {2.95f, 3.0f}},
        {"a key at the window's end fires", 3.0f, true, 1.0f, 0.5f, {1.0f, 1.5f}, 1.5f, true, {1.5f}},
        {"no length holds at 0", 0.0f, true, 0.0f, 0.5f, {0.0f, 0.25f}, 0.0f, true, {}},
        {"negative length holds at 0", -2.0f, true, 0.0f, 0.5f, {0.25f}, 0.0f, true, {}},
        {"a step that is no number advances nothing",
         3.0f,
         true,
         1.0f,
         std::numeric_limits<float>::quiet_NaN(),
         {1.0f, 1.1f},
         1.0f,
         true,
         {}},
        {"a zero step at the end does not wrap", 3.0f, true, 3.0f, 0.0f, {3.0f}, 3.0f, true, {}},
        {"a zero step at the end keeps playing", 3.0f, false, 3.0f, 0.0f, {3.0f}, 3.0f, true, {}},
    };
    for (const Case& c : cases) {
        core::World world;
        Sequence seq;
        seq.duration = c.duration;
        seq.AddTrack(EventTrack(c.keys));
        SequencePlayer player;
        Recorder rec;
        rec.Attach(player);
        player.sequence = &seq;
        player.loop = c.loop;
        player.playing = true;
        player.time = c.start;
        player.Update(c.dt, world);
        // A NaN in the play head would fail here as well, since no difference to it is within the
        // tolerance.
        EXPECT_NEAR(player.time, c.expectedTime, 1e-5f) << c.what;
        EXPECT_EQ(player.playing, c.expectedPlaying) << c.what;
        std::vector<float> fired;
        for (const auto& [name, t] : rec.events) {
            fired.push_back(t);
        }
        // Compares order as well as content, so the keys of one step must fire in the order
        // listed.
        EXPECT_EQ(fired, c.fired) << c.what;
    }
}

TEST(SequencePlayerTest, WrapResetsFiredKeysSoEveryPassFiresAgain) {
    core::World world;
    Sequence seq;
    seq.duration = 1.0f;
    seq.AddTrack(EventTrack({0.5f}));
    SequencePlayer player;
    Recorder rec;
    rec.Attach(player);
    player.sequence = &seq;
    player.playing = true;
    // The key is passed at 0.5, 1.5 and 2.5 s of total time, the last by the tenth update, which
    // ends right on it. Its mark is therefore still set after the loop.
    for (int i = 0; i < 10; ++i) {
        player.Update(0.25f, world);  // 2.5 passes
    }
    EXPECT_EQ(rec.events.size(), 3u);
    EXPECT_TRUE(player.HasFired(0, 0));
    // Written directly because Seek would clear the marks itself. This way only the wrap can have
    // cleared them, and the new window up to 0.1 does not reach the key.
    player.time = 0.9f;
    player.Update(0.2f, world);  // wraps to 0.1
    EXPECT_FALSE(player.HasFired(0, 0));
    EXPECT_EQ(player.GetFiredCount(), 0u);
}

TEST(SequencePlayerTest, SeekClampsAndForgetsFiredKeys) {
    const Sequence seq = Demo();
    SequencePlayer player;
    // Without a sequence there is no duration to clamp to, so the call leaves the time alone.
    player.Seek(2.0f);  // no sequence: nothing
    EXPECT_EQ(player.time, 0.0f);
    player.sequence = &seq;
    // NaN needs a rule of its own, because it compares false with both ends and would slip through
    // an ordinary clamp; it goes to 0, while the infinities go to the nearest end.
    const std::pair<float, float> cases[] = {{-1.0f, 0.0f},
                                             {99.0f, 3.0f},
                                             {1.25f, 1.25f},
                                             {std::numeric_limits<float>::quiet_NaN(), 0.0f},
                                             {std::numeric_limits<float>::infinity(), 3.0f},
                                             {-std::numeric_limits<float>::infinity(), 0.0f}};
    for (const auto& [to, expected] : cases) {
        player.Seek(to);
        EXPECT_EQ(player.time, expected) << to;
    }
    core::World world;
    player.playing = true;
    player.Seek(1.4f);
    player.Update(0.2f, world);
    ASSERT_TRUE(player.HasFired(1, 0));
    // Seeking to the spot from before the key has to make it ready to fire again on the next pass.
    player.Seek(1.4f);
    EXPECT_FALSE(player.HasFired(1, 0));
}

TEST(SequencePlayerTest, PausedPlayerReappliesTheTrackWithoutFiring) {
    core::World world;
    const EntityID cube = Named(world, "CineCube");
    const Sequence seq = Demo();
    SequencePlayer player;
    Recorder rec;
    rec.Attach(player);
    player.sequence = &seq;
    player.Seek(1.5f);
    player.playing = false;
    for (int i = 0; i < 3; ++i) {
        // Spoiled before each update, so the expected pose can only come from the track being
        // applied anew every time.
        world.GetComponent<Transform>(cube)->position = glm::vec3(-9.0f);
        player.Update(1.0f / 60.0f, world);
        EXPECT_EQ(world.GetComponent<Transform>(cube)->position, glm::vec3(3.0f, 2.0f, 0.0f));
    }
    EXPECT_EQ(player.time, 1.5f);
    EXPECT_TRUE(rec.events.empty());
}

TEST(SequencePlayerTest, TransformTrackInterpolatesAndSkipsWhatItCannotDrive) {
    core::World world;
    const EntityID cube = Named(world, "Cube");
    const EntityID bare = world.CreateEntity();
    world.AddComponent(bare, core::Name("NoTransform"));
    Sequence seq;
    seq.duration = 4.0f;
    SequenceTrack move;
    // Type is left at its default, which has to be the transform kind for the cube to move at all.
    move.target = "Cube";
    const glm::quat turned = glm::angleAxis(glm::radians(90.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    // The keys cover only 1 s to 3 s of a 4 s sequence, leaving room on both sides to check that
    // the first and last pose are held.
    move.transformKeys = {{1.0f, {0.0f, 0.0f, 0.0f}, glm::quat(1.0f, 0.0f, 0.0f, 0.0f), {1.0f, 1.0f, 1.0f}},
                          {3.0f, {4.0f, 0.0f, 0.0f}, turned, {3.0f, 3.0f, 3.0f}}};
    seq.AddTrack(move);
    SequenceTrack other = move;
    other.target = "NoTransform";
    seq.AddTrack(other);
    SequenceTrack off = move;
    // Targets the same cube and comes after the working track, so if it were applied, x would be
    // 100.
    off.enabled = false;
    off.transformKeys = {{0.0f, {100.0f, 0.0f, 0.0f}}};
    seq.AddTrack(off);
    SequenceTrack unknown = move;
    unknown.type = 9;
    seq.AddTrack(unknown);
    SequencePlayer player;
    player.sequence = &seq;
    const std::pair<float, float> cases[] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {2.0f, 2.0f}, {3.0f, 4.0f}, {4.0f, 4.0f}};
    for (const auto& [t, x] : cases) {
        // Seeking and then stepping by zero applies the pose at exactly t, with no rounding from
        // added steps, so x can be compared with equality.
        player.Seek(t);
        player.Update(0.0f, world);
        EXPECT_EQ(world.GetComponent<Transform>(cube)->position.x, x) << t;
    }
    player.Seek(2.0f);
    player.Update(0.0f, world);
    const Transform& mid = *world.GetComponent<Transform>(cube);
    EXPECT_EQ(mid.scale, glm::vec3(2.0f));
    const glm::quat half = glm::angleAxis(glm::radians(45.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    // Halfway between no turn and 90 degrees is 45; the dot product is 1 only when both
    // quaternions describe that turn with the same sign.
    EXPECT_NEAR(glm::dot(mid.rotation, half), 1.0f, 1e-5f);
}

TEST(SequencePlayerTest, FloatAndAudioTracksReachTheirCallbacks) {
    core::World world;
    const EntityID lamp = Named(world, "Lamp");
    Sequence seq;
    seq.duration = 2.0f;
    SequenceTrack glow;
    glow.type = 1;
    glow.target = "Lamp";
    glow.property = "intensity";
    // Rises by 5 per second, which gives 5 at 1 s and 8.75 at 1.75 s, the two updates made once
    // the callback is set.
    glow.floatKeys = {{0.0f, 0.0f}, {2.0f, 10.0f}};
    seq.AddTrack(glow);
    SequenceTrack sounds;
    sounds.type = 2;
    sounds.audioCueKeys = {{0.5f, 0.0f, 0.8f, "boom"}, {1.5f, 0.0f, 0.25f, "hiss"}};
    seq.AddTrack(sounds);
    SequencePlayer player;
    player.sequence = &seq;
    player.playing = true;
    player.Update(0.5f, world);  // no property callback: the float track is skipped
    std::vector<std::tuple<EntityID, std::string, float>> values;
    std::vector<std::pair<std::string, float>> cues;
    player.onPropertyValue = [&](EntityID e, const std::string& p, float v) { values.emplace_back(e, p, v); };
    player.onAudioCue = [&](const std::string& s, float v) { cues.emplace_back(s, v); };
    player.Update(0.5f, world);
    // Covers (1.0, 1.75] and so passes the cue at 1.5; the one at 0.5 is behind and, being marked,
    // does not come back.
    player.Update(0.75f, world);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0], std::make_tuple(lamp, std::string("intensity"), 5.0f));
    EXPECT_EQ(values[1], std::make_tuple(lamp, std::string("intensity"), 8.75f));
    // "boom" fired (and was marked) before the callback existed.
    EXPECT_EQ(cues, (std::vector<std::pair<std::string, float>>{{"hiss", 0.25f}}));
    EXPECT_TRUE(player.HasFired(1, 0));
}

TEST(SequencePlayerTest, CameraCutsCallOnEachChangeWithTheCamerasEntity) {
    core::World world;
    const EntityID camA = Named(world, "CamA");
    const EntityID camB = Named(world, "CamB");
    Sequence seq;
    seq.duration = 4.0f;
    SequenceTrack cuts;
    cuts.type = 4;
    // Between the two shots, and again after the second, no camera is active, and each gap is
    // reported as a null entity.
    cuts.cameraCutKeys = {{0.0f, 1.0f, "CamA"}, {2.0f, 3.0f, "CamB"}};
    seq.AddTrack(cuts);
    SequencePlayer player;
    std::vector<EntityID> calls;
    player.onCameraCut = [&](EntityID e) { calls.push_back(e); };
    player.sequence = &seq;
    player.playing = true;
    for (int i = 0; i < 14; ++i) {
        // Fourteen updates lead to only four calls, because the callback runs when the camera
        // changes and not on every update.
        player.Update(0.25f, world);  // to 3.5 s
    }
    EXPECT_EQ(calls, (std::vector<EntityID>{camA, kNullEntity, camB, kNullEntity}));
    EXPECT_EQ(player.GetCurrentCamera(), "");
    player.Seek(0.5f);  // forgets the camera: the next update cuts again
    player.Update(0.0f, world);
    EXPECT_EQ(calls.back(), camA);
}

TEST(SequencePlayerTest, NameCacheKeepsTheLowerSlotUntilItDies) {
    core::World world;
    const EntityID first = Named(world, "CineCube");
    const EntityID second = Named(world, "CineCube");
    SequencePlayer player;
    // Two entities carry this name. The search settles on the lower slot, and the player keeps
    // that answer for later calls.
    EXPECT_EQ(player.ResolveEntity("CineCube", world), first);
    EXPECT_EQ(player.ResolveEntity("", world), kNullEntity);
    // Names are matched with their case.
    EXPECT_EQ(player.ResolveEntity("cinecube", world), kNullEntity);
    world.DestroyEntity(first);
    // The cached entity is dead, so the player has to search again instead of returning the stale
    // handle.
    EXPECT_EQ(player.ResolveEntity("CineCube", world), second);
    const EntityID reused = Named(world, "CineCube");  // slot 0 again, generation 2
    // What follows means something only if the new entity really took slot 0. A fresh search would
    // then prefer it, so getting second shows that the cache answered.
    ASSERT_EQ(reused.index, 0u);
    EXPECT_EQ(player.ResolveEntity("CineCube", world), second);  // cached and alive
    world.DestroyEntity(second);
    EXPECT_EQ(player.ResolveEntity("CineCube", world), reused);
}

TEST(SequencePlayerTest, SubSequencesApplyAtTheOldLocalTimeAndNestBoundedly) {
    core::World world;
    const EntityID cube = Named(world, "CineCube");
    Sequence nested = Demo();
    Sequence outer;
    outer.duration = 10.0f;
    SequenceTrack sub;
    sub.type = 5;
    // Local time is (outer time - 2) x 0.5, so the nested sequence runs at half speed and outer 5
    // s is local 1.5 s.
    sub.subSequenceKeys = {{2.0f, 8.0f, "demo", 0.5f}};
    outer.AddTrack(sub);
    SequencePlayer player;
    Recorder rec;
    rec.Attach(player);
    player.sequence = &outer;
    player.playing = true;
    player.time = 4.0f;
    player.Update(2.0f, world);  // no resolver: nothing
    // The demo track would lift the cube to y = 2, so finding it at the origin, where Named put
    // it, shows that nothing was applied.
    EXPECT_EQ(world.GetComponent<Transform>(cube)->position, glm::vec3(0.0f));
    // Hands out the address of a local sequence, which has to stay alive while the player updates;
    // an unknown name gives null.
    player.resolveSequence = [&](const std::string& name) { return name == "demo" ? &nested : nullptr; };
    player.time = 5.0f;
    player.Update(1.0f, world);  // local 1.5 -> 2.0, applied at 1.5, midpoint not fired
    // At the new local time of 2.0 x would be 4, so 3 belongs to the old one. The nested window
    // (1.5, 2.0] is open at its start, which leaves the key at 1.5 out.
    EXPECT_EQ(world.GetComponent<Transform>(cube)->position, glm::vec3(3.0f, 2.0f, 0.0f));
    EXPECT_TRUE(rec.events.empty());

    // A sequence that holds itself stops at the nesting bound.
    Sequence selfish;
    selfish.duration = 1.0f;
    SequenceTrack again;
    again.type = 5;
    again.subSequenceKeys = {{0.0f, 1.0f, "self", 1.0f}};
    selfish.AddTrack(again);
    int asked = 0;
    SequencePlayer loopy;
    loopy.sequence = &selfish;
    // Each level asks for the same sequence again, so without a bound the descent would never end.
    loopy.resolveSequence = [&](const std::string&) {
        ++asked;
        return &selfish;
    };
    loopy.playing = true;
    loopy.Update(0.5f, world);
    // One request is made per level, so the count equals the depth limit and also shows that the
    // last permitted level is still entered.
    EXPECT_EQ(asked, static_cast<int>(SequencePlayer::kMaxNestingDepth));
}

}  // namespace
}  // namespace kavo::gameplay
