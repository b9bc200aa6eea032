#pragma once

#include <cstdint>
#include <vector>

#include "projects/OrlithHold/Source/rules/bot_state.h"
#include "projects/OrlithHold/Source/rules/input_command.h"

namespace orlith {

class Match;

/// Drives every bot seat of a match (and seats on autopilot): picks an
/// orlith by score, walks there along the navigation graph, keeps off
/// platform edges, turns toward and pulses rivals in reach, and jumps or
/// dashes back toward its last ground when it falls. All randomness comes
/// from one linear congruential generator, so a match replays identically
/// for the same seed and inputs. Writes the same input records players send.
class Bots {
public:
    /// Sets the difficulty (0 easy, 1 normal, 2 hard; other values play as
    /// normal) and the generator (a zero seed becomes 1), and resets one bot
    /// per unit; autopilot flags stay.
    void Reset(const Match& match, std::uint8_t newDifficulty, std::uint32_t seed);

    /// Grows the inputs to the unit count (new ones all zero) and writes
    /// the input of every bot or autopilot seat.
    void Update(const Match& match, float dt, std::vector<InputCommand>& inputs);

    /// One bot's input for this step; all zero for a dead unit (which also
    /// forgets its target) or an index that is no unit.
    [[nodiscard]] InputCommand Think(const Match& match, int unit, float dt);

    /// Scores the orliths for the unit and heads for the best one.
    void ChooseTarget(const Match& match, int unit, BotState& bot);

    /// The next number of the generator, in [0, 1).
    [[nodiscard]] float Random();

    std::vector<BotState> bots;  // one per unit, same index
    std::uint8_t difficulty = 1;
    std::uint32_t rng = 1;  // generator state
};

}  // namespace orlith
