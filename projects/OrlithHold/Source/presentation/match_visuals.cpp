/*
 * Spawns a unit's drawn pieces, then poses units, orliths and spire columns from the match state,
 * and picks the sounds that a unit's changes call for. The posing functions keep no state: each
 * result follows from the view, the clock and the index, so they can run every frame.
 * CollectUnitSounds is the exception, since it compares the view with the caller's UnitEffects and
 * then overwrites it. Writes to the world go through the helpers of visual_entity, on entities
 * that must have been spawned first.
 */
#include "projects/OrlithHold/Source/presentation/match_visuals.h"

#include <algorithm>
#include <cmath>

#include "engine/core/ecs/world.h"
#include "projects/OrlithHold/Source/presentation/game_models.h"
#include "projects/OrlithHold/Source/presentation/visual_entity.h"
#include "projects/OrlithHold/Source/rules/orlith_state.h"

namespace orlith {

namespace {

constexpr glm::vec3 kNeutralStone{0.75f, 0.75f, 0.78f};
constexpr glm::vec4 kVisorColour{0.05f, 0.05f, 0.06f, 1.0f};
// The visor is the plain cube squashed to this shape, so PoseUnit has to pass the scale again with
// each transform it writes.
constexpr glm::vec3 kVisorScale{0.3f, 0.07f, 0.06f};
constexpr glm::vec4 kHeadColour{0.8f, 0.81f, 0.85f, 1.0f};
constexpr glm::vec3 kOne{1.0f, 1.0f, 1.0f};
// The pulse ring shows for this long after a pulse.
constexpr float kPulseShowSeconds = 0.2f;
// A pulse younger than this is new to the presentation.
constexpr float kNewPulseSeconds = 0.15f;
// A full spire's column, in metres.
constexpr float kFullColumn = 7.9f;

}  // namespace

// All pieces start at the same point without their offsets; PoseUnit sets the head and visor in
// place.
UnitVisual SpawnUnitVisual(kavo::core::World& world, const ModelRef& body, const ModelRef& head, const ModelRef& wave,
                           const glm::vec3& position, const glm::vec3& teamColour) {
    const glm::vec3 none(0.0f);
    UnitVisual visual;
    visual.body = SpawnModelVisual(world, body, position, kOne, glm::vec4(teamColour, 1.0f), none);
    visual.head = SpawnModelVisual(world, head, position, kOne, kHeadColour, none);
    visual.visor =
        SpawnVisualEntity(world, static_cast<std::uint32_t>(kCubeMeshSlot), position, kVisorScale, kVisorColour, none);
    visual.pulse = SpawnModelVisual(world, wave, position, kOne, glm::vec4(teamColour, 1.0f), 4.0f * teamColour);
    // Spawned entities start visible, so the ring is hidden until PoseUnit sees a young pulse.
    SetVisualVisible(world, visual.pulse, false);
    return visual;
}

void CollectUnitSounds(int index, bool local, const UnitView& view, UnitEffects& previous,
                       std::vector<SoundCue>& out) {
    if (view.alive) {
        // The timer running backwards marks a new pulse: from 2.0 to 0.02 sounds, from 0.02 to
        // 0.04 does not. The age limit keeps an older pulse silent when first seen, as when the
        // initial 1e9 drops to 0.5.
        if (view.sincePulse < previous.sincePulse && view.sincePulse < kNewPulseSeconds) {
            // Neighbouring units pulse at slightly different pitches.
            out.push_back({"sfx_pulse", view.position, local ? 0.9f : 0.7f, 0.95f + 0.05f * static_cast<float>(index % 3)});
        }
        // Sounds only as the stun begins; a stun renewed before the timer reaches 0 is silent.
        if (view.stunTimer > 0.0f && previous.stunTimer <= 0.0f) {
            out.push_back({"sfx_hit", view.position, local ? 1.0f : 0.8f, 1.0f});
        }
        if (!previous.alive) {
            out.push_back({"sfx_respawn", view.position, local ? 0.8f : 0.4f, 1.0f});
        }
    }
    // Stored for dead units too, or the respawn could not be noticed later.
    previous.sincePulse = view.sincePulse;
    previous.stunTimer = view.stunTimer;
    previous.alive = view.alive;
}

void PoseUnit(kavo::core::World& world, const UnitVisual& visual, int index, bool local, const UnitView& view,
              const glm::vec3& teamColour, float pulseRange, float clock) {
    for (const kavo::EntityID piece : {visual.body, visual.head, visual.visor}) {
        SetVisualVisible(world, piece, view.alive);
    }
    // The ring is hidden here as well, since a unit may die while its pulse still shows.
    if (!view.alive) {
        SetVisualVisible(world, visual.pulse, false);
        return;
    }
    const glm::vec3& p = view.position;
    const float yaw = view.yaw;
    // The index shifts the phase by 1.3 radians, so units side by side do not bob in step.
    const float y = p.y + 0.04f * std::sin(1.3f * static_cast<float>(index) + 3.0f * clock);
    const glm::vec4 team(teamColour, 1.0f);

    SetVisualTransform(world, visual.body, {p.x, y, p.z}, kOne, yaw);
    SetVisualMaterial(world, visual.body, team, view.stunTimer > 0.0f ? glm::vec3(1.5f) : glm::vec3(0.0f));
    SetVisualTransform(world, visual.head, {p.x, y + 0.55f, p.z}, kOne, yaw);
    // The offset points along the facing, matching YawRotation: at yaw 0 the visor sits 0.25
    // toward +z.
    SetVisualTransform(world, visual.visor, {p.x + 0.25f * std::sin(yaw), y + 0.56f, p.z + 0.25f * std::cos(yaw)},
                       kVisorScale, yaw);
    SetVisualMaterial(world, visual.visor, kVisorColour,
                      local ? glm::vec3(2.2f, 2.2f, 2.4f) : (0.5f * teamColour + 0.5f) * 0.8f);

    if (view.sincePulse < kPulseShowSeconds) {
        const float t = view.sincePulse / kPulseShowSeconds;
        // The ring starts at 0.35 of the reach and ends at all of it while its glow fades to
        // nothing. At 0.1 s t is 0.5, so a reach of 6 gives a scale of 4.05 and half the glow.
        const float s = (0.35f + 0.65f * t) * pulseRange;
        SetVisualVisible(world, visual.pulse, true);
        SetVisualTransform(world, visual.pulse, {p.x, y - 0.1f, p.z}, {s, 1.0f, s}, yaw);
        SetVisualMaterial(world, visual.pulse, team, teamColour * 5.0f * (1.0f - t));
    } else {
        SetVisualVisible(world, visual.pulse, false);
    }
}

// Expects progress within -1 to 1, as the weights sum to one. At -0.25 the result is a quarter of
// team 1's colour and three quarters stone.
glm::vec3 OrlithColour(float progress, const glm::vec3& team0, const glm::vec3& team1) {
    const float a = std::fabs(progress);
    return a * (progress >= 0.0f ? team0 : team1) + (1.0f - a) * kNeutralStone;
}

// Ownership is tested first, so a held orlith stays at 3.0 even while contested. Contested swings
// between 0.5 and 2.5; otherwise the range is 0.4 to 1.6.
float OrlithGlowStrength(const OrlithState& state, float clock) {
    if (state.owner < 2) {
        return 3.0f;
    }
    if (state.contested) {
        return 1.5f + std::sin(12.0f * clock);
    }
    return 0.4f + 1.2f * std::fabs(state.progress);
}

void PoseOrlith(kavo::core::World& world, const OrlithVisual& visual, int index, const OrlithState& state,
                const glm::vec3& position, const std::array<glm::vec3, 2>& teamColours, float clock) {
    const glm::vec3 k = OrlithColour(state.progress, teamColours[0], teamColours[1]);
    SetVisualMaterial(world, visual.crystal, glm::vec4(k, 1.0f), k * OrlithGlowStrength(state, clock));
    SetVisualTransform(
        world, visual.crystal,
        {position.x, position.y + 2.25f + 0.12f * std::sin(2.0f * clock + static_cast<float>(index)), position.z}, kOne,
        0.8f * clock);
    // An owner outside the array means nobody holds it, so this test also guards the index below.
    if (state.owner < teamColours.size()) {
        const glm::vec3& owner = teamColours[state.owner];
        SetVisualMaterial(world, visual.glow, glm::vec4(owner, 1.0f), 2.5f * owner);
    } else {
        SetVisualMaterial(world, visual.glow, glm::vec4(k, 1.0f),
                          k * (0.3f + 1.5f * std::fabs(state.progress)));
    }
}

std::optional<float> SpireColumnHeight(float charge, float spireMax) {
    // Written as a negated comparison so that a NaN spireMax is refused too.
    if (!(spireMax > 0.0f) || !std::isfinite(spireMax) || !std::isfinite(charge)) {
        return std::nullopt;
    }
    // In double and at most full: a charge beyond the spire (another arena's
    // spireMax, or a hostile number) must not overflow the column's scale.
    const double share = static_cast<double>(charge) / static_cast<double>(spireMax);
    // A charge of 50 with a spireMax of 100 gives 3.95, and 300 is held at 7.9. A negative charge
    // gives a negative height, which PoseSpireColumn hides.
    return static_cast<float>(std::clamp(share, -1.0, 1.0) * kFullColumn);
}

void PoseSpireColumn(kavo::core::World& world, kavo::EntityID column, const glm::vec3& spire, float charge,
                     float spireMax) {
    const std::optional<float> h = SpireColumnHeight(charge, spireMax);
    const bool shown = h.has_value() && *h > 0.02f;
    SetVisualVisible(world, column, shown);
    if (shown) {
        // Raising the centre by half the height keeps the foot 0.35 above the spire's position
        // while the column grows upward.
        SetVisualTransform(world, column, {spire.x, spire.y + 0.35f + *h / 2.0f, spire.z},
                           {1.5f, std::max(*h, 0.01f), 1.5f}, 0.0f);
    }
}

}  // namespace orlith
