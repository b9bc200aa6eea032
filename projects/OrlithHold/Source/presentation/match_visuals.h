#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/core/ecs/entity_id.h"
#include "projects/OrlithHold/Source/presentation/scenery.h"
#include "projects/OrlithHold/Source/session/unit_view.h"

namespace kavo::core {
class World;
}

namespace orlith {

struct OrlithState;
struct ModelRef;

/// The drawn pieces of one unit.
struct UnitVisual {
    kavo::EntityID body;
    kavo::EntityID head;
    kavo::EntityID visor;
    kavo::EntityID pulse;  // the ring of the pulse wave
};

/// Creates a unit's pieces at a position: the body in the team's colour, the
/// head, the dark visor and the pulse ring (hidden, glowing in the team's
/// colour), from the unit's models.
[[nodiscard]] UnitVisual SpawnUnitVisual(kavo::core::World& world, const ModelRef& body, const ModelRef& head,
                                         const ModelRef& wave, const glm::vec3& position, const glm::vec3& teamColour);

/// What the presentation last saw of a unit, to hear its changes.
struct UnitEffects {
    float sincePulse = 1e9f;
    float stunTimer = 0.0f;
    bool alive = true;
};

/// A sound a unit's change of state asks for, at the unit's position.
struct SoundCue {
    const char* name = "";
    glm::vec3 position{0.0f};
    float volume = 1.0f;
    float pitch = 1.0f;
};

/// The sounds of unit `index`'s change since `previous` (a new pulse, a hit,
/// a respawn; only while alive), then `previous` takes the unit's state.
void CollectUnitSounds(int index, bool local, const UnitView& view, UnitEffects& previous,
                       std::vector<SoundCue>& out);

/// Poses and colours a unit's pieces for the clock (seconds of rendered
/// time): a gentle bob, the body in its team's colour and flashing while
/// stunned, the visor lit brightest for the local unit, the pulse ring
/// growing to the pulse's reach for 0.2 s; a dead unit is hidden.
void PoseUnit(kavo::core::World& world, const UnitVisual& visual, int index, bool local, const UnitView& view,
              const glm::vec3& teamColour, float pulseRange, float clock);

/// An orlith's colour: from pale stone toward the colour of the team its
/// progress leans to (team 0 for progress >= 0).
[[nodiscard]] glm::vec3 OrlithColour(float progress, const glm::vec3& team0, const glm::vec3& team1);
/// How brightly an orlith's crystal glows: steady when held, flickering
/// while contested, else growing with progress.
[[nodiscard]] float OrlithGlowStrength(const OrlithState& state, float clock);
/// Poses and colours an orlith's crystal and glow ring.
void PoseOrlith(kavo::core::World& world, const OrlithVisual& visual, int index, const OrlithState& state,
                const glm::vec3& position, const std::array<glm::vec3, 2>& teamColours, float clock);

/// The height of a spire's charge column, at most the full column; none when
/// it cannot be drawn (a spireMax that is not above 0, or a charge that is
/// not a number a client can trust).
[[nodiscard]] std::optional<float> SpireColumnHeight(float charge, float spireMax);
/// Shows a charge column standing on the spire, or hides it when empty.
void PoseSpireColumn(kavo::core::World& world, kavo::EntityID column, const glm::vec3& spire, float charge,
                     float spireMax);

}  // namespace orlith
