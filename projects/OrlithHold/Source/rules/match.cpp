// The match rules: the step, pulses, ring-outs, respawns, orlith capture,
// spire charge, the rewind history, the win, and the client's apply and
// predict.
#include "projects/OrlithHold/Source/rules/match.h"
#include "projects/OrlithHold/Source/rules/horizontal_distance.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/physics/character/character_virtual.h"

namespace orlith {

namespace {

// The ring has to span kMaxRewind. At 60 steps a second its 32 frames cover 31/60 = 0.52 s; above
// about 103 steps a second they would cover less than 0.3 s, and the oldest frame would stand in
// for anything earlier.
constexpr std::size_t kHistoryFrames = 32;
constexpr float kMaxRewind = 0.3f;  // s
constexpr float kPi = 3.14159265358979f;
// Only the character goes here. The unit's own position keeps the place of its fall until Respawn.
const glm::vec3 kParked(0.0f, 50.0f, 0.0f);  // where a dead unit's character waits, out of play

MatchEvent Event(MatchEventKind kind) {
    MatchEvent event;
    event.kind = static_cast<std::uint8_t>(kind);
    return event;
}

// The size checks turn away frames of the ring that have not been written yet and units added
// after a frame was taken. Unit 37, for example, is bit 5 of word 1.
bool AliveIn(const HistoryFrame& frame, std::size_t unit) {
    return unit < frame.positions.size() && unit / 32 < frame.alive.size() &&
           (frame.alive[unit / 32] >> (unit % 32) & 1u) != 0;
}

// The server's step and the client's prediction age a unit's timers alike,
// so a predicted pulse waits out the same cooldown the server counts.
void AdvanceTimers(Unit& unit, float dt) {
    // For a unit never hit or never pulsing these start at 1e9, where a float's spacing is 64, so
    // adding a step changes nothing and the value keeps meaning "long ago".
    unit.sinceHit += dt;
    unit.sincePulse += dt;
    unit.pulseCooldown = std::max(unit.pulseCooldown - dt, 0.0f);
    unit.dashCooldown = std::max(unit.dashCooldown - dt, 0.0f);
}

}  // namespace

// Call it after Init and AddUnit: the orlith states are sized from the arena and the units are
// placed by Respawn, which does nothing without an arena. Units keep their name, team and
// character.
void Match::Reset() {
    charge[0] = 0.0f;
    charge[1] = 0.0f;
    orliths.assign(arena != nullptr ? arena->orliths.size() : 0, OrlithState{});
    timeLeft = arena != nullptr ? arena->matchSeconds : 0.0f;
    elapsed = 0.0f;
    // The frames must go together with the clock: elapsed restarts at 0, so frames stamped with
    // the last match's times would mislead RewoundPosition.
    history.clear();
    historyIndex = 0;
    over = false;
    winner = 255;
    events.clear();
    for (std::size_t i = 0; i < units.size(); ++i) {
        Unit& unit = units[i];
        unit.falls = 0;
        unit.captures = 0;
        unit.ringOuts = 0;
        // The pulse and dash cooldowns are cleared here and not in Respawn, so a ring-out during a
        // match does not refresh them.
        unit.sincePulse = 1e9f;
        unit.pulseCooldown = 0.0f;
        unit.dashCooldown = 0.0f;
        Respawn(static_cast<int>(i));
    }
}

void Match::Step(float dt, const std::vector<InputCommand>& inputs) {
    if (over || arena == nullptr) {
        return;
    }
    // Advanced before anything else, so the frame recorded in this step and the times that Pulse
    // rewinds to share the same clock.
    elapsed += dt;

    struct PulseRequest {
        int unit;
        float rewind;
    };
    // Requests are judged on the state before the step and carried out after every unit has moved.
    // Two rivals who pulse in the same step can therefore hit each other: the stun from the first
    // pulse does not cancel the second, and the order of units gives no head start in movement.
    std::vector<PulseRequest> requests;
    for (std::size_t i = 0; i < units.size() && i < inputs.size(); ++i) {
        const Unit& unit = units[i];
        // A cooldown that runs out during this step already allows the pulse.
        if (inputs[i].pulse && unit.alive && unit.pulseCooldown <= dt && unit.stunTimer <= 0.0f) {
            // A NaN would pass through std::clamp unchanged, so non-finite values become 0 first.
            // An infinite rewind thus counts as none, while 0.5 is cut to 0.3.
            const float rewind = std::isfinite(inputs[i].rewind) ? inputs[i].rewind : 0.0f;
            requests.push_back({static_cast<int>(i), std::clamp(rewind, 0.0f, kMaxRewind)});
        }
    }

    for (std::size_t i = 0; i < units.size(); ++i) {
        Unit& unit = units[i];
        // Timers run before the move, so a dash cooldown that ends in this step already allows the
        // dash in MoveUnit.
        AdvanceTimers(unit, dt);
        if (unit.alive) {
            const InputCommand input = i < inputs.size() ? inputs[i] : InputCommand{};
            MoveUnit(unit, input, dt);
            if (arena->killY > unit.position.y) {
                unit.alive = false;
                unit.respawnTimer = arena->respawnSeconds;
                ++unit.falls;
                // IsUnit comes first because lastHitter is -1 when nobody has hit the unit since
                // its respawn, and the index below relies on it. A hit lands after the moves of
                // its step, so the earliest fall it can credit is in the next one.
                const bool credited = IsUnit(unit.lastHitter) && unit.sinceHit <= tuning.ringOutCreditSeconds &&
                                      units[static_cast<std::size_t>(unit.lastHitter)].team != unit.team;
                if (credited) {
                    Unit& hitter = units[static_cast<std::size_t>(unit.lastHitter)];
                    ++hitter.ringOuts;
                    MatchEvent event = Event(MatchEventKind::RingOut);
                    event.unit = static_cast<std::int32_t>(i);
                    event.other = unit.lastHitter;
                    event.team = hitter.team;
                    events.push_back(event);
                } else {
                    MatchEvent event = Event(MatchEventKind::Fell);
                    event.unit = static_cast<std::int32_t>(i);
                    events.push_back(event);
                }
                if (kavo::physics::CharacterVirtual* character = CharacterOf(unit)) {
                    character->SetPosition(kParked);
                }
            }
        } else {
            // The countdown starts in the step after the fall. A unit that respawns here does not
            // move until the next step, but it is already in this step's history frame and can be
            // hit by this step's pulses.
            unit.respawnTimer -= dt;
            if (unit.respawnTimer <= 0.0f) {
                Respawn(static_cast<int>(i));
                MatchEvent event = Event(MatchEventKind::Respawned);
                event.unit = static_cast<std::int32_t>(i);
                events.push_back(event);
            }
        }
    }

    // After the moves and before the pulses, so the newest frame holds the positions that this
    // step's pulses are checked against.
    RecordHistory();

    // A unit rung out this step loses the pulse it asked for.
    for (const PulseRequest& request : requests) {
        if (units[static_cast<std::size_t>(request.unit)].alive) {
            Pulse(request.unit, request.rewind);
        }
    }

    // Pulses change velocities and not positions, so a unit knocked back in this step still counts
    // for the orlith it stands on.
    UpdateOrliths(dt);
    timeLeft = std::max(timeLeft - dt, 0.0f);

    // -1 means the match goes on; it has to differ from 255, which is a finished match without a
    // winner. A full spire is checked before the clock, and team 0 before team 1, so team 0 wins
    // if both fill in the same step.
    int result = -1;
    if (charge[0] >= arena->spireMax) {
        result = 0;
    } else if (charge[1] >= arena->spireMax) {
        result = 1;
    } else if (timeLeft <= 0.0f) {
        // On time the higher charge wins, and equal charges are a draw.
        result = charge[0] > charge[1] ? 0 : charge[1] > charge[0] ? 1 : 255;
    }
    if (result >= 0) {
        winner = static_cast<std::uint8_t>(result);
        over = true;
        MatchEvent event = Event(MatchEventKind::MatchOver);
        event.team = winner;
        events.push_back(event);
    }
}

// Falls, captures, ring-outs and cooldowns are left alone, because Step also calls this in the
// middle of a match.
void Match::Respawn(int unitIndex) {
    if (!IsUnit(unitIndex) || arena == nullptr) {
        return;
    }
    Unit& unit = units[static_cast<std::size_t>(unitIndex)];
    // k is the number of teammates with a lower index. With teams 0, 1, 0, 1 unit 3 gets k = 1,
    // and with two spawns a third teammate (k = 2) shares spawn 0.
    int k = 0;
    for (int i = 0; i < unitIndex; ++i) {
        k += units[static_cast<std::size_t>(i)].team == unit.team;
    }
    const TeamDef& team = arena->teams[std::min<std::size_t>(unit.team, 1)];
    const glm::vec3 spawn =
        team.spawns.empty() ? glm::vec3(0.0f) : team.spawns[static_cast<std::size_t>(k) % team.spawns.size()];
    // The spawn point is at the feet while position is the capsule's centre. With the default
    // tuning that is 0.5 + 0.4 = 0.9 m up, plus 0.05 m so the capsule does not start in the floor.
    unit.position = glm::vec3(spawn.x, spawn.y + tuning.capsuleHalfHeight + tuning.capsuleRadius + 0.05f, spawn.z);
    unit.lastGroundPosition = unit.position;
    unit.velocity = glm::vec3(0.0f);
    unit.yaw = unit.team == 0 ? 0.0f : kPi;
    unit.alive = true;
    unit.respawnTimer = 0.0f;
    unit.stunTimer = 0.0f;
    unit.dashTimer = 0.0f;
    unit.airJumpUsed = false;
    // Forgetting the hitter keeps a fall in the new life from being credited to a hit from the
    // last one.
    unit.lastHitter = -1;
    unit.sinceHit = 1e9f;
    if (kavo::physics::CharacterVirtual* character = CharacterOf(unit)) {
        character->SetPosition(unit.position);
        character->SetLinearVelocity(glm::vec3(0.0f));
    }
}

// Finds the nearest frames on either side of the time and blends between them. The whole ring is
// scanned, so it does not matter where the oldest frame sits. The index must be valid; frames in
// which the unit was dead are passed over.
glm::vec3 Match::RewoundPosition(int unitIndex, float time) const {
    const auto unit = static_cast<std::size_t>(unitIndex);
    const HistoryFrame* before = nullptr;
    const HistoryFrame* after = nullptr;
    for (const HistoryFrame& frame : history) {
        if (!AliveIn(frame, unit)) {
            continue;
        }
        if (frame.time <= time && (before == nullptr || frame.time > before->time)) {
            before = &frame;
        }
        if (frame.time >= time && (after == nullptr || frame.time < after->time)) {
            after = &frame;
        }
    }
    // The time is older than every usable frame, so the oldest of them answers.
    if (after != nullptr && before == nullptr) {
        return after->positions[unit];
    }
    // A time that matches a frame exactly picks that frame for both sides; the threshold then
    // avoids dividing by zero. Between frames at 1.00 and 1.02 s, a time of 1.015 s gives t =
    // 0.75.
    if (after != nullptr && after->time - before->time >= 1e-5f) {
        const float t = (time - before->time) / (after->time - before->time);
        return before->positions[unit] + (after->positions[unit] - before->positions[unit]) * t;
    }
    // With a frame only before the time, the newest one answers; with none at all, the present
    // position does.
    return before != nullptr ? before->positions[unit] : units[unit].position;
}

// Cooldown, stun and being alive are not checked here; Step does that before it calls. The event
// is sent even when nobody is hit.
void Match::Pulse(int attacker, float rewind) {
    if (!IsUnit(attacker)) {
        return;
    }
    Unit& self = units[static_cast<std::size_t>(attacker)];
    self.pulseCooldown = tuning.pulseCooldown;
    self.sincePulse = 0.0f;
    MatchEvent event = Event(MatchEventKind::Pulse);
    event.unit = attacker;
    events.push_back(event);

    const float fx = std::sin(self.yaw);
    const float fz = std::cos(self.yaw);
    for (std::size_t j = 0; j < units.size(); ++j) {
        Unit& target = units[j];
        if (static_cast<int>(j) == attacker || !target.alive || target.team == self.team) {
            continue;
        }
        // The rewind only decides whether it was hit; the knock-back acts now.
        const glm::vec3 p = rewind > 0.0f && !history.empty() ? RewoundPosition(static_cast<int>(j), elapsed - rewind)
                                                                : target.position;
        // The rival's rewound position is compared with the attacker's present one, here and in
        // the range and cone tests below.
        if (std::abs(p.y - self.position.y) > 2.0f) {
            continue;
        }
        const float dx = p.x - self.position.x;
        const float dz = p.z - self.position.z;
        const float dist = std::sqrt(dx * dx + dz * dz);
        if (dist > tuning.pulseRange) {
            continue;
        }
        // Almost on top of each other there is no usable direction between the two, so the push
        // follows the attacker's facing.
        const float dirX = dist > 0.05f ? dx / dist : fx;
        const float dirZ = dist > 0.05f ? dz / dist : fz;
        // Close rivals are hit whatever the facing.
        if (dist > 0.6f && std::acos(std::clamp(fx * dirX + fz * dirZ, -1.0f, 1.0f)) > tuning.pulseHalfAngle) {
            continue;
        }
        // Falls off linearly to 60 % at full range. With the defaults: 13 m/s at 0 m, 10.4 at 2 m
        // and 7.8 at 4 m.
        const float strength = (1.0f - dist * 0.4f / tuning.pulseRange) * tuning.knockbackSpeed;
        // The old velocity is replaced, not added to. When several pulses hit a unit in one step,
        // the last one sets both the push and the credit.
        target.velocity = glm::vec3(strength * dirX, tuning.knockbackLift, strength * dirZ);
        // A dash left running would hold off gravity in MoveUnit during the stun and resume after
        // it.
        target.dashTimer = 0.0f;
        target.stunTimer = tuning.stunSeconds;
        target.lastHitter = attacker;
        target.sinceHit = 0.0f;
        if (kavo::physics::CharacterVirtual* character = CharacterOf(target)) {
            character->SetLinearVelocity(target.velocity);
        }
    }
}

void Match::UpdateOrliths(float dt) {
    if (arena == nullptr) {
        return;
    }
    // From the capsule's centre down to its feet, so height is compared between the feet and the
    // orlith.
    const float feet = tuning.capsuleHalfHeight + tuning.capsuleRadius;
    for (std::size_t i = 0; i < orliths.size() && i < arena->orliths.size(); ++i) {
        const OrlithDef& def = arena->orliths[i];
        OrlithState& state = orliths[i];
        state.count0 = 0;
        state.count1 = 0;
        for (const Unit& unit : units) {
            if (unit.alive && HorizontalDistance(unit.position, def.position) <= def.radius &&
                std::abs(unit.position.y - feet - def.position.y) < 2.5f) {
                (unit.team == 0 ? state.count0 : state.count1) += 1;
            }
        }
        if (state.count0 > 0 && state.count1 > 0) {
            state.contested = true;  // progress and owner stay
        } else {
            state.contested = false;
            if (state.count0 == 0 && state.count1 == 0) {
                // Nobody there: back toward the owner's side, or to neutral.
                const float target = state.owner == 0 ? 1.0f : state.owner == 1 ? -1.0f : 0.0f;
                // A quarter per second: an abandoned half capture (0.5) is back at neutral after 2
                // s. The min and max below stop it at the target instead of swinging around it.
                const float step = 0.25f * dt;
                state.progress = state.progress < target ? std::min(state.progress + step, target)
                                                         : std::max(state.progress - step, target);
            } else {
                const std::uint8_t team = state.count0 > 0 ? 0 : 1;
                const float sign = team == 0 ? 1.0f : -1.0f;
                const int present = team == 0 ? state.count0 : state.count1;
                // One unit captures at 1x, two at 1.5x, three or more at 2x.
                const float rate = (1.0f + 0.5f * static_cast<float>(std::min(present, 3) - 1)) / arena->captureSeconds;
                // Progress is shared by both teams, so taking a rival's orlith means going from -1
                // to 1, twice the way from neutral. With captureSeconds at 6, two units move 0.25
                // a second: 4 s from neutral, 8 s from a rival.
                const float old = state.progress;
                state.progress = std::clamp(state.progress + sign * rate * dt, -1.0f, 1.0f);
                if (state.owner != team) {
                    // The owner loses the orlith when progress changes sign, well before the other
                    // side captures it. Exactly 0 counts as not positive, so team 1 takes it away
                    // on reaching 0 and team 0 on passing it.
                    if (state.owner != 255 && (old > 0.0f) != (state.progress > 0.0f)) {
                        MatchEvent lost = Event(MatchEventKind::OrlithLost);
                        lost.orlith = static_cast<std::int32_t>(i);
                        lost.team = state.owner;
                        events.push_back(lost);
                        state.owner = 255;
                    }
                    // The clamp above makes progress land exactly on 1 or -1, so this test is met.
                    if (std::abs(state.progress) >= 1.0f) {
                        state.owner = team;
                        for (Unit& unit : units) {
                            if (unit.alive && unit.team == team &&
                                HorizontalDistance(unit.position, def.position) <= def.radius) {
                                ++unit.captures;
                            }
                        }
                        MatchEvent captured = Event(MatchEventKind::OrlithCaptured);
                        captured.orlith = static_cast<std::int32_t>(i);
                        captured.team = team;
                        events.push_back(captured);
                    }
                }
            }
        }
        // Ownership alone feeds the spire: it also charges while the orlith is contested, empty or
        // being drained, and from the very step of the capture. The cap at spireMax is the value
        // Step tests for the win.
        if (state.owner == 0 || state.owner == 1) {
            float& spire = charge[state.owner];
            spire = std::min(spire + dt * arena->chargePerOrlithPerSecond, arena->spireMax);
        }
    }
}

void Match::RecordHistory() {
    // True for the first frame after Reset. The new frames are empty, which AliveIn reads as
    // nobody alive until they are written.
    if (history.size() < kHistoryFrames) {
        history.resize(kHistoryFrames);
    }
    // Once the ring is full this is the oldest frame, and its vectors are reused.
    HistoryFrame& frame = history[historyIndex % kHistoryFrames];
    historyIndex = (historyIndex + 1) % kHistoryFrames;
    frame.time = elapsed;
    frame.positions.resize(units.size());
    // One bit per unit, rounded up to whole words: 32 units need one, 33 need two. Assigning zeros
    // also wipes the flags of the frame being replaced.
    frame.alive.assign((units.size() + 31) / 32, 0u);
    for (std::size_t i = 0; i < units.size(); ++i) {
        frame.positions[i] = units[i].position;
        if (units[i].alive) {
            frame.alive[i / 32] |= 1u << (i % 32);
        }
    }
}

std::vector<MatchEvent> Match::TakeEvents() { return std::exchange(events, {}); }

void Match::ApplyUnitState(int unitIndex, const Unit& state) {
    if (!IsUnit(unitIndex)) {
        return;
    }
    Unit& unit = units[static_cast<std::size_t>(unitIndex)];
    // Starts from the whole server state and puts back what belongs to this side. The character
    // slot above all must stay, since it indexes this match's own physics world.
    Unit applied = state;
    applied.name = std::move(unit.name);
    applied.team = unit.team;
    applied.isBot = unit.isBot;
    applied.character = unit.character;
    unit = std::move(applied);
    if (kavo::physics::CharacterVirtual* character = CharacterOf(unit)) {
        // A dead unit's character is parked as in Step, so it does not stand in the way at the
        // place of the fall.
        character->SetPosition(unit.alive ? unit.position : kParked);
        character->SetLinearVelocity(unit.alive ? unit.velocity : glm::vec3(0.0f));
    }
}

void Match::PredictUnit(int unitIndex, const InputCommand& input, float dt) {
    if (!IsUnit(unitIndex)) {
        return;
    }
    Unit& unit = units[static_cast<std::size_t>(unitIndex)];
    // Step tests the cooldown against dt before ageing it; here it is aged first and tested
    // against 0. Both accept the same pulse: 0.01 s left with a step of 0.016 s passes either way.
    AdvanceTimers(unit, dt);
    if (unit.alive) {
        MoveUnit(unit, input, dt);
        // The local pulse shows at once; hits and events come from the server.
        if (input.pulse && unit.pulseCooldown <= 0.0f && unit.stunTimer <= 0.0f) {
            unit.pulseCooldown = tuning.pulseCooldown;
            unit.sincePulse = 0.0f;
        }
    } else {
        // Prediction neither kills nor respawns: the timer waits at 0 until ApplyUnitState brings
        // the unit back alive.
        unit.respawnTimer = std::max(unit.respawnTimer - dt, 0.0f);
    }
}

}  // namespace orlith
