#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "projects/OrlithHold/Source/rules/arena_def.h"
#include "projects/OrlithHold/Source/rules/history_frame.h"
#include "projects/OrlithHold/Source/rules/input_command.h"
#include "projects/OrlithHold/Source/rules/match_event.h"
#include "projects/OrlithHold/Source/rules/match_tuning.h"
#include "projects/OrlithHold/Source/rules/orlith_state.h"
#include "projects/OrlithHold/Source/rules/unit.h"

namespace kavo::physics {
class CharacterVirtual;
class PhysicsWorld;
}  // namespace kavo::physics

namespace orlith {

/// One Orlith Hold match: two teams of units on an arena, with the arena's
/// static colliders and one virtual character per unit in the physics world.
/// Every field is public: the game reads units, orliths, charges, clock and
/// result directly; only the match's own operations write them.
///
/// Split by concern: the rules in match.cpp, the arena runtime (colliders
/// and characters) in match_arena_runtime.cpp, unit movement in
/// unit_movement.cpp.
class Match {
public:
    Match() = default;
    /// Clears the physics objects first.
    ~Match();
    Match(const Match&) = delete;
    Match& operator=(const Match&) = delete;

    /// Takes the arena, physics world (may be null or not initialised) and
    /// tuning, replacing anything from an earlier arena, and makes a static
    /// box on the non-moving layer for every platform, then every cover box.
    /// False when no collider at all was made.
    [[nodiscard]] bool Init(const ArenaDef& arenaDef, kavo::physics::PhysicsWorld* physicsWorld,
                            const MatchTuning& matchTuning);

    /// Adds a bot unit of the team with a capsule character (when physics
    /// runs) in the lowest free slot of the character table; returns its index.
    int AddUnit(const std::string& name, std::uint8_t team);

    /// Releases the characters and colliders and empties units, colliders,
    /// orlith states and events. Call before the physics world shuts down.
    void ClearPhysics();

    /// One step of one unit's motion from its input: walking, jumps, dash,
    /// stun and gravity through its character. A unit without a character
    /// reads back zero position and velocity.
    void MoveUnit(Unit& unit, const InputCommand& input, float dt);

    /// Starts a match on the current arena and units: charges, orliths,
    /// clock, history and result cleared, every unit's counters zeroed and
    /// the unit respawned.
    void Reset();

    /// One fixed step: pulse requests, every unit's move, ring-outs and
    /// respawns, the history frame, the pulses, the orliths, the clock and
    /// the win check. inputs[i] is unit i's; missing inputs are all zero.
    /// Nothing without an arena or once the match is over.
    void Step(float dt, const std::vector<InputCommand>& inputs);

    /// Puts the unit at its team's spawn (the k-th unit of a team at spawn
    /// k modulo the spawn count), alive, at rest, facing the other side.
    void Respawn(int unitIndex);

    /// The unit's pulse: every alive rival within range and cone (checked
    /// where it was `rewind` seconds ago, at most 0.3) is knocked back and stunned.
    void Pulse(int attacker, float rewind);

    /// Presence, capture progress, ownership and spire charge of every orlith.
    void UpdateOrliths(float dt);

    /// Writes the units' positions and alive flags into the next frame of
    /// the 32-frame rewind ring.
    void RecordHistory();

    /// The events since the last call; the match's list is empty afterwards.
    [[nodiscard]] std::vector<MatchEvent> TakeEvents();

    /// Client side: takes the server's state of a unit (its name, team, bot
    /// flag and character stay) and places its character accordingly.
    void ApplyUnitState(int unitIndex, const Unit& state);

    /// Client side: advances the local unit by one step of its own input.
    void PredictUnit(int unitIndex, const InputCommand& input, float dt);

    std::vector<HistoryFrame> history;  // rewind ring, 32 frames once filled
    std::uint64_t historyIndex = 0;     // next frame to overwrite
    const ArenaDef* arena = nullptr;    // not owned; a match without one does nothing
    kavo::physics::PhysicsWorld* physics = nullptr;  // not owned
    MatchTuning tuning;
    std::vector<std::uint32_t> colliders;  // body ids of the arena's boxes
    std::vector<Unit> units;
    std::vector<OrlithState> orliths;
    std::vector<MatchEvent> events;  // since the last TakeEvents
    float charge[2] = {0.0f, 0.0f};  // spire charge per team, 0..spireMax
    float timeLeft = 0.0f;           // s on the clock, never below 0
    float elapsed = 0.0f;            // s simulated since Reset
    bool over = false;
    std::uint8_t winner = 255;  // 0 or 1; 255 while running and for a draw

private:
    /// The unit's character while the physics world runs, else null.
    [[nodiscard]] kavo::physics::CharacterVirtual* CharacterOf(const Unit& unit) const;
    /// Where the unit was at `time` by the history, or its current position.
    [[nodiscard]] glm::vec3 RewoundPosition(int unitIndex, float time) const;
    [[nodiscard]] bool IsUnit(int unitIndex) const {
        return unitIndex >= 0 && static_cast<std::size_t>(unitIndex) < units.size();
    }
};

}  // namespace orlith
