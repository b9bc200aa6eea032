/*
 * Tests how the state of units, orliths and spires becomes sound cues and component values in an
 * ECS world. A visual is a small set of entity ids; the Pose functions take the current state and
 * write transforms, materials and visibility to those entities. Unit sounds come from comparing
 * the current view with the UnitEffects kept from the call before, which CollectUnitSounds then
 * brings up to date. Most tests pose plain pieces without any model, so the values they read back
 * come from the posing.
 */
#include "projects/OrlithHold/Source/presentation/match_visuals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/components/render_components.h"
#include "engine/core/components/transform.h"
#include "engine/core/ecs/world.h"
#include "projects/OrlithHold/Source/presentation/game_models.h"
#include "projects/OrlithHold/Source/presentation/visual_entity.h"
#include "projects/OrlithHold/Source/rules/orlith_state.h"

namespace orlith {
namespace {

using kavo::core::MaterialParams;
using kavo::core::MeshComponent;

// The three channels differ, so a mix-up would show. Blue is 1, so the blue part of a glow in this
// colour equals its strength.
const glm::vec3 kTeam(0.2f, 0.4f, 1.0f);

kavo::EntityID Piece(kavo::core::World& world) {
    // Starts at the origin, white and at scale 1, so a test can tell whether anything was written
    // to the piece later.
    return SpawnVisualEntity(world, 0, glm::vec3(0.0f), glm::vec3(1.0f), glm::vec4(1.0f), glm::vec3(0.0f));
}

// All four pieces are alike, so it does not matter which id lands in which member.
UnitVisual Pieces(kavo::core::World& world) { return {Piece(world), Piece(world), Piece(world), Piece(world)}; }

// The id must be alive and have a MeshComponent, because the result is used without a null check.
bool Visible(const kavo::core::World& world, kavo::EntityID id) {
    return world.GetComponent<MeshComponent>(id)->visible;
}

TEST(UnitSounds, PulsesHitsAndRespawnsAreHeardOnceWithTheirVolumesAndPitches) {
    const struct {
        int index;
        bool local;
        // Filled as sincePulse, stunTimer, alive. The value 1e9 means the last pulse was long ago.
        UnitEffects previous;
        // Filled as position, yaw, alive, stunTimer, sincePulse. The loop sets the position.
        UnitView view;
        std::vector<std::string> names;
        float volume;  // of the first cue
        // A pulse plays at 0.95 + 0.05 x (index % 3): unit 4 gives 1.0, unit 5 gives 1.05 and unit
        // 6 gives 0.95. The respawn of unit 2 stays at 1.0.
        float pitch;
    } cases[] = {
        // Pitches follow the unit index modulo 3.
        {4, false, {1e9f, 0, true}, {{}, 0, true, 0, 0.01f}, {"sfx_pulse"}, 0.7f, 1.0f},
        {5, false, {1e9f, 0, true}, {{}, 0, true, 0, 0.01f}, {"sfx_pulse"}, 0.7f, 1.05f},
        {6, true, {1e9f, 0, true}, {{}, 0, true, 0, 0.01f}, {"sfx_pulse"}, 0.9f, 0.95f},
        // A pulse older than 0.15 s, or one already heard, is not new.
        {0, false, {1e9f, 0, true}, {{}, 0, true, 0, 0.2f}, {}, 0, 0},
        {0, false, {0.01f, 0, true}, {{}, 0, true, 0, 0.03f}, {}, 0, 0},
        {1, false, {1e9f, 0, true}, {{}, 0, true, 0.5f, 1e9f}, {"sfx_hit"}, 0.8f, 1.0f},
        {1, true, {1e9f, 0, true}, {{}, 0, true, 0.5f, 1e9f}, {"sfx_hit"}, 1.0f, 1.0f},
        {1, false, {1e9f, 0.3f, true}, {{}, 0, true, 0.2f, 1e9f}, {}, 0, 0},
        {2, false, {1e9f, 0, false}, {{}, 0, true, 0, 1e9f}, {"sfx_respawn"}, 0.4f, 1.0f},
        {2, true, {1e9f, 0, false}, {{}, 0, true, 0, 1e9f}, {"sfx_respawn"}, 0.8f, 1.0f},
        // The dead make no sound.
        {3, true, {1e9f, 0, true}, {{}, 0, false, 0.5f, 0.01f}, {}, 0, 0},
    };
    // The rows turn on changes between two calls. A time since the pulse that drops from 1e9 to
    // 0.01 is a new pulse, while 0.01 to 0.03 is the same one growing older. A stun timer that
    // rises from 0 to 0.5 is a hit, while 0.3 to 0.2 is an old stun running out. Going from dead
    // to alive is a respawn.
    for (const auto& c : cases) {
        UnitEffects previous = c.previous;
        std::vector<SoundCue> cues;
        const glm::vec3 at(1.0f, 2.0f, 3.0f);
        UnitView view = c.view;
        view.position = at;
        CollectUnitSounds(c.index, c.local, view, previous, cues);
        ASSERT_EQ(cues.size(), c.names.size()) << c.index;
        if (!cues.empty()) {
            EXPECT_EQ(cues[0].name, c.names[0]);
            EXPECT_EQ(cues[0].position, at);
            EXPECT_FLOAT_EQ(cues[0].volume, c.volume) << c.index;
            EXPECT_FLOAT_EQ(cues[0].pitch, c.pitch) << c.index;
        }
        // The memory is updated even when no cue was added, as for the dead unit. Otherwise the
        // next call would compare against old values and could report a past event as new.
        EXPECT_EQ(previous.sincePulse, view.sincePulse);
        EXPECT_EQ(previous.stunTimer, view.stunTimer);
        EXPECT_EQ(previous.alive, view.alive);
    }
}

TEST(UnitPose, PiecesAreMadeInTheTeamsColourWithTheRingHidden) {
    kavo::core::World world;
    const ModelRef body{30, 5, true};
    const ModelRef head{31, 0, true};
    // The wave was not found, yet its fallback slot 2 must still reach the ring's mesh.
    const ModelRef wave{2, 0, false};
    const UnitVisual pieces = SpawnUnitVisual(world, body, head, wave, {1.0f, 2.0f, 3.0f}, kTeam);
    EXPECT_EQ(world.GetComponent<MeshComponent>(pieces.body)->meshID, 30u);
    EXPECT_EQ(world.GetComponent<MaterialParams>(pieces.body)->albedoMap, 5u);
    EXPECT_EQ(world.GetComponent<MaterialParams>(pieces.body)->baseColor, glm::vec4(kTeam, 1.0f));
    EXPECT_EQ(world.GetComponent<MaterialParams>(pieces.head)->baseColor, glm::vec4(0.8f, 0.81f, 0.85f, 1.0f));
    // The visor takes no model. It is mesh slot 0 brought to size by its scale.
    EXPECT_EQ(world.GetComponent<MeshComponent>(pieces.visor)->meshID, 0u);
    EXPECT_EQ(world.GetComponent<kavo::Transform>(pieces.visor)->scale, glm::vec3(0.3f, 0.07f, 0.06f));
    EXPECT_EQ(world.GetComponent<MaterialParams>(pieces.visor)->baseColor, glm::vec4(0.05f, 0.05f, 0.06f, 1.0f));
    EXPECT_EQ(world.GetComponent<MeshComponent>(pieces.pulse)->meshID, 2u);
    EXPECT_EQ(world.GetComponent<MaterialParams>(pieces.pulse)->emissive, 4.0f * kTeam);
    EXPECT_FALSE(Visible(world, pieces.pulse));
    EXPECT_TRUE(Visible(world, pieces.body));
    EXPECT_EQ(world.GetComponent<kavo::Transform>(pieces.head)->position, glm::vec3(1.0f, 2.0f, 3.0f));
}

TEST(UnitPose, ADeadUnitIsHiddenAndShownAgainWithItsRespawnSound) {
    kavo::core::World world;
    const UnitVisual pieces = Pieces(world);
    UnitEffects previous;
    std::vector<SoundCue> cues;
    UnitView view;
    view.position = {2.0f, 1.0f, 3.0f};
    // Recent enough for the ring to show, so the dead pose below has to hide a ring that would
    // otherwise still be visible.
    view.sincePulse = 0.1f;
    PoseUnit(world, pieces, 0, false, view, kTeam, 4.0f, 0.0f);
    EXPECT_TRUE(Visible(world, pieces.pulse));

    view.alive = false;
    // Adds no cue but records that the unit is dead. Without this call the next one would see no
    // change from dead to alive and the respawn would be silent.
    CollectUnitSounds(0, false, view, previous, cues);
    PoseUnit(world, pieces, 0, false, view, kTeam, 4.0f, 0.0f);
    for (const kavo::EntityID id : {pieces.body, pieces.head, pieces.visor, pieces.pulse}) {
        EXPECT_FALSE(Visible(world, id));
    }
    view.alive = true;
    // Puts the pulse back in the past, so that the living unit returns without its ring and
    // without a pulse sound.
    view.sincePulse = 1e9f;
    CollectUnitSounds(0, false, view, previous, cues);
    PoseUnit(world, pieces, 0, false, view, kTeam, 4.0f, 0.0f);
    // The list was never cleared, so one cue in total also shows that the call for the dead unit
    // added none.
    ASSERT_EQ(cues.size(), 1u);
    EXPECT_STREQ(cues[0].name, "sfx_respawn");
    for (const kavo::EntityID id : {pieces.body, pieces.head, pieces.visor}) {
        EXPECT_TRUE(Visible(world, id));
    }
    EXPECT_FALSE(Visible(world, pieces.pulse));
}

TEST(UnitPose, PiecesStandOnTheUnitAndTheRingGrowsToThePulseReach) {
    kavo::core::World world;
    const UnitVisual pieces = Pieces(world);
    UnitView view;
    view.position = {2.0f, 1.0f, 3.0f};
    view.yaw = 0.0f;
    view.stunTimer = 0.3f;
    view.sincePulse = 0.1f;
    // At clock 0 the bob of unit 0 is sin(0) = 0.
    PoseUnit(world, pieces, 0, true, view, kTeam, 4.0f, 0.0f);
    EXPECT_EQ(world.GetComponent<kavo::Transform>(pieces.body)->position, glm::vec3(2.0f, 1.0f, 3.0f));
    // The head sits 0.55 above the body: 1 + 0.55 = 1.55. The visor is 0.56 above it and 0.25
    // ahead, which is +z at yaw 0.
    EXPECT_EQ(world.GetComponent<kavo::Transform>(pieces.head)->position, glm::vec3(2.0f, 1.55f, 3.0f));
    EXPECT_EQ(world.GetComponent<kavo::Transform>(pieces.visor)->position, glm::vec3(2.0f, 1.56f, 3.25f));
    // A stunned unit's body glows evenly in all channels, whatever its team. The glow is gone once
    // the stun timer is 0, as checked further down.
    EXPECT_EQ(world.GetComponent<MaterialParams>(pieces.body)->emissive, glm::vec3(1.5f));
    // The local unit's visor has a fixed glow. Other units get one mixed from the team colour and
    // white.
    EXPECT_EQ(world.GetComponent<MaterialParams>(pieces.visor)->emissive, glm::vec3(2.2f, 2.2f, 2.4f));
    // Half-way through its 0.2 s: (0.35 + 0.65 / 2) x 4 m, half as bright as at the start.
    const kavo::Transform* ring = world.GetComponent<kavo::Transform>(pieces.pulse);
    EXPECT_NEAR(ring->scale.x, 2.7f, 1e-5f);
    EXPECT_EQ(ring->position, glm::vec3(2.0f, 0.9f, 3.0f));
    // The full strength is 5 and half of the 0.2 s has passed, so 5 x 0.5 = 2.5. Blue is read
    // because the team's blue is 1.
    EXPECT_NEAR(world.GetComponent<MaterialParams>(pieces.pulse)->emissive.z, 2.5f, 1e-5f);

    view.stunTimer = 0.0f;
    PoseUnit(world, pieces, 0, false, view, kTeam, 4.0f, 0.0f);
    EXPECT_EQ(world.GetComponent<MaterialParams>(pieces.body)->emissive, glm::vec3(0.0f));
    const glm::vec3 visor = world.GetComponent<MaterialParams>(pieces.visor)->emissive;
    // For a red of 0.2 this is (0.1 + 0.5) x 0.8 = 0.48.
    EXPECT_NEAR(visor.x, (0.5f * kTeam.x + 0.5f) * 0.8f, 1e-6f);
}

TEST(OrlithLook, ColourAndGlowFollowProgressOwnerAndContest) {
    const glm::vec3 amber(1.0f, 0.5f, 0.0f);
    const glm::vec3 azure(0.0f, 0.4f, 1.0f);
    const glm::vec3 stone(0.75f, 0.75f, 0.78f);
    // Progress runs from -1 to 1. At 0 the colour is plain stone, towards 1 it blends to the first
    // team and towards -1 to the second.
    EXPECT_EQ(OrlithColour(0.0f, amber, azure), stone);
    EXPECT_EQ(OrlithColour(1.0f, amber, azure), amber);
    EXPECT_EQ(OrlithColour(-1.0f, amber, azure), azure);
    const glm::vec3 half = OrlithColour(-0.5f, amber, azure);
    // Half azure and half stone: 0.5 x 1.0 + 0.5 x 0.78 = 0.89.
    EXPECT_NEAR(half.z, 0.5f * 1.0f + 0.5f * 0.78f, 1e-6f);

    OrlithState neutral;
    EXPECT_FLOAT_EQ(OrlithGlowStrength(neutral, 3.0f), 0.4f);
    OrlithState owned;
    owned.owner = 1;
    EXPECT_FLOAT_EQ(OrlithGlowStrength(owned, 3.0f), 3.0f);
    OrlithState contested;
    contested.contested = true;
    float lo = 10.0f;
    float hi = -10.0f;
    // Samples one second of the clock. lo and hi start beyond opposite ends of the range, so the
    // first sample replaces both.
    for (float clock = 0.0f; clock < 1.0f; clock += 0.01f) {
        lo = std::min(lo, OrlithGlowStrength(contested, clock));
        hi = std::max(hi, OrlithGlowStrength(contested, clock));
    }
    EXPECT_GE(lo, 0.5f);
    EXPECT_LE(hi, 2.5f);
    // Staying within 0.5 to 2.5 would also be true of a constant glow. These two checks make sure
    // that the strength really swings across almost the whole range.
    EXPECT_LT(lo, 0.6f);
    EXPECT_GT(hi, 2.4f);

    // A neutral crystal is grey and glows at 0.4.
    kavo::core::World world;
    const OrlithVisual visual{Piece(world), Piece(world), Piece(world), Piece(world)};
    PoseOrlith(world, visual, 0, neutral, {1.0f, 0.0f, 2.0f}, {amber, azure}, 0.0f);
    EXPECT_EQ(world.GetComponent<MaterialParams>(visual.crystal)->baseColor, glm::vec4(stone, 1.0f));
    EXPECT_EQ(world.GetComponent<MaterialParams>(visual.crystal)->emissive, stone * 0.4f);
    EXPECT_EQ(world.GetComponent<kavo::Transform>(visual.crystal)->position, glm::vec3(1.0f, 2.25f, 2.0f));
    // Only the owner was set on this state, not the progress, so an azure glow shows that it takes
    // the owner's colour and not the blend. Its strength is 2.5, apart from the 3.0 that
    // OrlithGlowStrength gives for an owned orlith.
    PoseOrlith(world, visual, 0, owned, {1.0f, 0.0f, 2.0f}, {amber, azure}, 0.0f);
    EXPECT_EQ(world.GetComponent<MaterialParams>(visual.glow)->baseColor, glm::vec4(azure, 1.0f));
    EXPECT_EQ(world.GetComponent<MaterialParams>(visual.glow)->emissive, 2.5f * azure);
}

TEST(SpireColumn, HeightFollowsChargeAndBadNumbersHideIt) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The height is 7.9 x charge / spireMax, held to at most 7.9, so 50 of 100 gives 3.95. A tiny
    // charge is hidden as well: 0.2 of 100 would be a column of only 0.0158. An infinite charge is
    // hidden, but a finite one whose ratio overflows still gives the full column, so bad input has
    // to be sorted out before the ratio is limited.
    const struct {
        float charge;
        float spireMax;
        bool shown;
        float height;
    } cases[] = {{0.0f, 100.0f, false, 0.0f},  {100.0f, 100.0f, true, 7.9f}, {50.0f, 100.0f, true, 3.95f},
                 {0.2f, 100.0f, false, 0.0f},  {10.0f, 0.0f, false, 0.0f},   {10.0f, -5.0f, false, 0.0f},
                 {nan, 100.0f, false, 0.0f},   {inf, 100.0f, false, 0.0f},   {10.0f, nan, false, 0.0f},
                 // Finite extremes: never beyond the full column, never an infinite scale.
                 {std::numeric_limits<float>::max(), 100.0f, true, 7.9f},
                 {1.0e30f, std::numeric_limits<float>::denorm_min(), true, 7.9f},
                 {-1.0e30f, 100.0f, false, 0.0f}};
    const glm::vec3 spire(0.0f, 0.0f, -23.0f);
    for (const auto& c : cases) {
        // A new world for each row, so that visibility and scale cannot carry over from the row
        // before.
        kavo::core::World world;
        const kavo::EntityID column = Piece(world);
        PoseSpireColumn(world, column, spire, c.charge, c.spireMax);
        EXPECT_EQ(Visible(world, column), c.shown) << c.charge << "/" << c.spireMax;
        if (c.shown) {
            const kavo::Transform* t = world.GetComponent<kavo::Transform>(column);
            EXPECT_NEAR(t->scale.y, c.height, 1e-5f);
            // The column grows upward from 0.35, so its centre rises by half its height. A full
            // one is centred at 0.35 + 3.95 = 4.3 and ends at 8.25.
            EXPECT_NEAR(t->position.y, 0.35f + c.height / 2.0f, 1e-5f);
            EXPECT_EQ(t->scale.x, 1.5f);
        }
    }
}

TEST(VisualWrites, AStaleEntityIsSkipped) {
    // Loading a saved game replaces the world: the presentation's ids go stale
    // and their slots may be reused by the loaded entities.
    kavo::core::World world;
    const UnitVisual pieces = Pieces(world);
    for (const kavo::EntityID id : {pieces.body, pieces.head, pieces.visor, pieces.pulse}) {
        world.DestroyEntity(id);
    }
    // Created right after the four were destroyed, so it may take over one of their slots. An id
    // has to be checked for more than its slot to keep writes away from this entity.
    const kavo::EntityID loaded = Piece(world);
    UnitView view;
    view.position = {5.0f, 5.0f, 5.0f};
    // A pulse this recent makes PoseUnit handle the ring as well as the body, head and visor, so
    // all four stale ids are tried.
    view.sincePulse = 0.05f;
    PoseUnit(world, pieces, 0, true, view, kTeam, 4.0f, 1.0f);
    PoseSpireColumn(world, pieces.body, glm::vec3(0.0f), 50.0f, 100.0f);
    const OrlithVisual orlith{pieces.body, pieces.head, pieces.visor, pieces.pulse};
    PoseOrlith(world, orlith, 0, OrlithState{}, glm::vec3(1.0f), {kTeam, kTeam}, 1.0f);
    EXPECT_EQ(world.GetComponent<kavo::Transform>(loaded)->position, glm::vec3(0.0f));
    EXPECT_EQ(world.GetComponent<MaterialParams>(loaded)->baseColor, glm::vec4(1.0f));
    // Posing must not create entities in place of the missing ones either.
    EXPECT_EQ(world.GetAliveCount(), 1u);
}

}  // namespace
}  // namespace orlith
