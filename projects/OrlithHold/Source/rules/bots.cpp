/*
 * Computes an input command per step for the units that bots drive, from the match state, which is
 * only read, and a small memory per unit. Update matches the memory to the units and calls Think,
 * which settles on a goal, looks for a rival, shapes the stick, turns the aim and decides on a
 * pulse, in that order. ChooseTarget runs inside Think when a new target is due. The random draws
 * share one generator, so adding, dropping or reordering a draw changes the decisions that follow
 * it.
 */
#include "projects/OrlithHold/Source/rules/bots.h"
#include "projects/OrlithHold/Source/rules/horizontal_distance.h"

#include <algorithm>
#include <cmath>

#include "projects/OrlithHold/Source/rules/match.h"
#include "projects/OrlithHold/Source/rules/wrap_angle.h"

namespace orlith {

namespace {

constexpr float kPi = 3.14159265358979f;

struct DifficultyParams {
    float turnRate;     // rad/s
    float engageRange;  // m
    float reaction;     // s, scaled by a random factor per new enemy
};

DifficultyParams ParamsFor(std::uint8_t difficulty) {
    switch (difficulty) {
        case 0:
            return {4.0f, 4.5f, 0.6f};
        case 2:
            return {12.0f, 7.0f, 0.18f};
        default:
            return {7.0f, 6.0f, 0.35f};
    }
}

bool OverFootprint(const ArenaBox& box, float x, float z) {
    // Height is ignored and the edges count as inside: a box centred at x = 0 with size 4 covers
    // -2 to 2.
    return std::abs(x - box.center.x) <= box.size.x / 2.0f && std::abs(z - box.center.z) <= box.size.z / 2.0f;
}

// Cover blocks do not count: only platforms are ground to walk on.
bool OverPlatform(const ArenaDef& arena, float x, float z) {
    return std::any_of(arena.platforms.begin(), arena.platforms.end(),
                       [&](const ArenaBox& box) { return OverFootprint(box, x, z); });
}

}  // namespace

float Bots::Random() {
    // Unsigned overflow wraps, which serves as the generator's modulus of 2^32.
    rng = rng * 1664525u + 1013904223u;
    // Dropping 8 bits leaves 24, which a float holds exactly; the largest result, 16777215 /
    // 16777216, is still below 1.
    return static_cast<float>(rng >> 8) * (1.0f / 16777216.0f);
}

void Bots::Reset(const Match& match, std::uint8_t newDifficulty, std::uint32_t seed) {
    difficulty = newDifficulty;
    rng = seed == 0 ? 1u : seed;
    bots.resize(match.units.size());
    for (BotState& bot : bots) {
        const bool autopilot = bot.autopilot;
        bot = BotState{};
        bot.autopilot = autopilot;
    }
    for (std::size_t i = 0; i < bots.size(); ++i) {
        bots[i].thinkTimer = Random() * 0.5f;
        bots[i].yaw = match.units[i].yaw;
    }
}

void Bots::Update(const Match& match, float dt, std::vector<InputCommand>& inputs) {
    if (inputs.size() < match.units.size()) {
        inputs.resize(match.units.size());
    }
    if (bots.size() != match.units.size()) {
        // The current generator state is passed as the seed, so the random sequence carries on
        // instead of starting over.
        Reset(match, difficulty, rng);
    }
    for (std::size_t i = 0; i < match.units.size(); ++i) {
        // Other seats keep the input the caller put there.
        if (match.units[i].isBot || bots[i].autopilot) {
            inputs[i] = Think(match, static_cast<int>(i), dt);
        }
    }
}

// Needs match.arena to be set, which Think checks before the call. When the current target wins
// again, its path and spot are kept and only the timer is renewed.
void Bots::ChooseTarget(const Match& match, int unitIndex, BotState& bot) {
    const Unit& unit = match.units[static_cast<std::size_t>(unitIndex)];
    const ArenaDef& arena = *match.arena;
    int best = -1;
    float bestScore = 0.0f;
    for (std::size_t i = 0; i < arena.orliths.size(); ++i) {
        const OrlithDef& def = arena.orliths[i];
        const OrlithState state = i < match.orliths.size() ? match.orliths[i] : OrlithState{};
        // An orlith without an owner is worth 2.6 and a rival's 3.0; an own one is worth 3.5 while
        // rivals are counted there, otherwise 0.4.
        float base = 2.6f;
        if (state.owner == unit.team) {
            const int rivals = unit.team == 0 ? state.count1 : state.count0;
            base = rivals >= 1 ? 3.5f : 0.4f;
        } else if (state.owner != 255) {
            base = 3.0f;
        }
        int crowd = 0;
        for (std::size_t j = 0; j < bots.size() && j < match.units.size(); ++j) {
            const bool driven = match.units[j].isBot || bots[j].autopilot;
            // Adds 1 for each other driven teammate already heading for this orlith.
            crowd += static_cast<int>(j) != unitIndex && driven && match.units[j].team == unit.team &&
                     bots[j].targetOrlith == static_cast<std::int32_t>(i);
        }
        // Every 12 m cost one point and every such teammate 0.9. An unowned orlith 12 m away with
        // one teammate on its way scores 2.6 - 1.0 - 0.9 = 0.7, plus up to 0.6 of chance.
        const float score = base - HorizontalDistance(unit.position, def.position) / 12.0f -
                            0.9f * static_cast<float>(crowd) + Random() * 0.6f;
        if (best < 0 || score > bestScore) {
            best = static_cast<int>(i);
            bestScore = score;
        }
    }
    if (best >= 0 && best != bot.targetOrlith) {
        const OrlithDef& def = arena.orliths[static_cast<std::size_t>(best)];
        bot.targetOrlith = best;
        const std::vector<int> route =
            arena.FindPath(arena.NearestNavNode(unit.position), arena.NearestNavNode(def.position));
        bot.path.assign(route.begin(), route.end());
        bot.pathIndex = 0;
        const float angle = Random() * 2.0f * kPi;
        // The spot stays within 60 % of the capture radius: for 3.5 m, less than 2.1 m from the
        // centre.
        const float radius = Random() * def.radius * 0.6f;
        bot.goalOffset = glm::vec3(std::sin(angle) * radius, 0.0f, std::cos(angle) * radius);
    }
    // The next choice is due in 2 to 3.5 s, the random part spreading the bots over different
    // steps.
    bot.thinkTimer = Random() * 1.5f + 2.0f;
}

InputCommand Bots::Think(const Match& match, int unitIndex, float dt) {
    InputCommand out{};
    // Think can be called without Update, so it checks the sizes too. This must precede taking the
    // reference to the bot, since Reset may reallocate the vector.
    if (bots.size() != match.units.size()) {
        Reset(match, difficulty, rng);
    }
    if (unitIndex < 0 || static_cast<std::size_t>(unitIndex) >= match.units.size() || match.arena == nullptr) {
        return out;
    }
    const ArenaDef& arena = *match.arena;
    const MatchTuning& tuning = match.tuning;
    const DifficultyParams params = ParamsFor(difficulty);
    const Unit& unit = match.units[static_cast<std::size_t>(unitIndex)];
    BotState& bot = bots[static_cast<std::size_t>(unitIndex)];

    // With the target forgotten, the unit chooses afresh in its first step alive, from where it
    // then stands.
    if (!unit.alive) {
        bot.path.clear();
        bot.targetOrlith = -1;
        bot.thinkTimer = 0.0f;
        return out;
    }

    // Where to go: the target orlith's spot, by the path while far from it.
    bot.thinkTimer -= dt;
    if (bot.targetOrlith < 0 || bot.thinkTimer <= 0.0f || bot.path.empty()) {
        ChooseTarget(match, unitIndex, bot);
    }
    glm::vec3 goal = unit.position;
    if (bot.targetOrlith >= 0 && static_cast<std::size_t>(bot.targetOrlith) < arena.orliths.size()) {
        const OrlithDef& target = arena.orliths[static_cast<std::size_t>(bot.targetOrlith)];
        goal = glm::vec3(target.position.x + bot.goalOffset.x, target.position.y, target.position.z + bot.goalOffset.z);
        // For a radius of 3.5 m the path is followed beyond 5.6 m; nearer than that the bot heads
        // straight for its spot.
        if (HorizontalDistance(unit.position, target.position) > 1.6f * target.radius) {
            // Nodes closer than 1.2 m count as reached and are passed over, as are invalid
            // indices. When the path runs out, the goal remains the spot.
            while (bot.pathIndex >= 0 && static_cast<std::size_t>(bot.pathIndex) < bot.path.size()) {
                const std::int32_t node = bot.path[static_cast<std::size_t>(bot.pathIndex)];
                const bool known = node >= 0 && static_cast<std::size_t>(node) < arena.navNodes.size();
                if (known && HorizontalDistance(unit.position, arena.navNodes[static_cast<std::size_t>(node)].position) >= 1.2f) {
                    goal = arena.navNodes[static_cast<std::size_t>(node)].position;
                    break;
                }
                ++bot.pathIndex;
            }
        }
    }

    // The nearest rival in reach and at about the same height.
    int enemy = -1;
    float dist = 0.0f;
    for (std::size_t j = 0; j < match.units.size(); ++j) {
        const Unit& other = match.units[j];
        if (!other.alive || other.team == unit.team || std::abs(other.position.y - unit.position.y) > 2.0f) {
            continue;
        }
        const float d = HorizontalDistance(unit.position, other.position);
        if (d < params.engageRange && (enemy < 0 || d < dist)) {
            enemy = static_cast<int>(j);
            dist = d;
        }
    }
    bool walkable = false;
    if (enemy >= 0) {
        const glm::vec3& target = match.units[static_cast<std::size_t>(enemy)].position;
        // Two samples per metre: a rival 3 m away gives 6 points, from a sixth of the way up to
        // its own position. The minimum of 1 keeps the division below valid at very short range.
        const int samples = std::max(1, static_cast<int>(2.0f * dist));
        walkable = true;
        for (int k = 1; k <= samples && walkable; ++k) {
            const float f = static_cast<float>(k) / static_cast<float>(samples);
            walkable = OverPlatform(arena, unit.position.x + (target.x - unit.position.x) * f,
                                    unit.position.z + (target.z - unit.position.z) * f);
        }
    }
    // Losing the rival counts as a change too and uses up a draw. The delay is 0.7 to 1.3 times
    // the base, so about 0.25 to 0.46 s at normal difficulty.
    if (enemy != bot.enemy) {
        bot.enemy = enemy;
        bot.aimTimer = 0.0f;
        bot.reactionDelay = (Random() * 0.6f + 0.7f) * params.reaction;
    }
    if (enemy >= 0) {
        // Across a gap the bot keeps its orlith goal but still aims at the rival.
        if (walkable) {
            goal = match.units[static_cast<std::size_t>(enemy)].position;
        }
        // Leaving 90 % of the pulse range sets the aim time back to zero.
        bot.aimTimer = dist <= 0.9f * tuning.pulseRange ? bot.aimTimer + dt : 0.0f;
    }

    // The stick: toward the goal, slowing near a rival.
    float mx = goal.x - unit.position.x;
    float mz = goal.z - unit.position.z;
    const float toGoal = std::sqrt(mx * mx + mz * mz);
    // The first test avoids dividing by almost zero; the second lets a bot without a rival rest
    // within 0.6 m of its goal.
    if (toGoal < 1e-4f || (enemy < 0 && toGoal < 0.6f)) {
        mx = 0.0f;
        mz = 0.0f;
    } else {
        mx /= toGoal;
        mz /= toGoal;
    }
    if (enemy >= 0 && dist < 1.6f) {
        mx *= 0.3f;
        mz *= 0.3f;
    }

    // Keep off the edges while on the ground.
    const glm::vec3& p = unit.position;
    // The stick has length 1 here, or 0.3 close to a rival, so the probe looks that many metres
    // ahead. If there is no platform, x alone is tried, then z alone, and failing both the bot
    // stops.
    if (unit.onGround && (mx != 0.0f || mz != 0.0f) && !OverPlatform(arena, p.x + mx, p.z + mz)) {
        if (OverPlatform(arena, p.x + mx, p.z)) {
            mz = 0.0f;
        } else {
            mx = 0.0f;
            if (!OverPlatform(arena, p.x, p.z + mz)) {
                mz = 0.0f;
            }
        }
        bot.thinkTimer = std::min(bot.thinkTimer, 0.3f);
    }

    // Falling: back toward the last ground, with the air jump, then the dash.
    bool below = false;
    float top = 0.0f;
    for (const ArenaBox& box : arena.platforms) {
        if (OverFootprint(box, p.x, p.z)) {
            const float boxTop = box.center.y + box.size.y / 2.0f;
            // The first platform found sets the top outright, so tops below zero are handled as
            // well.
            top = below ? std::max(top, boxTop) : boxTop;
            below = true;
        }
    }
    const float feet = p.y - tuning.capsuleHalfHeight - tuning.capsuleRadius;
    // Over a platform, this applies only once the feet are more than 0.4 m below its top, so an
    // ordinary jump does not trigger it.
    if (!unit.onGround && (!below || feet < top - 0.4f)) {
        const float hx = unit.lastGroundPosition.x - p.x;
        const float hz = unit.lastGroundPosition.z - p.z;
        const float home = std::sqrt(hx * hx + hz * hz);
        // Replaces the stick worked out above, whatever the goal was.
        mx = home > 1e-4f ? hx / home : 0.0f;
        mz = home > 1e-4f ? hz / home : 0.0f;
        // The air jump is spent first, on the way down; the dash follows only after it, and only
        // more than 2 m from the last ground.
        if (unit.velocity.y < 0.0f && !unit.airJumpUsed) {
            out.jump = true;
        } else if (unit.airJumpUsed && unit.dashCooldown <= 0.0f && home > 2.0f) {
            out.dash = true;
        }
    }

    // Aim: at the rival, else along the stick; turned at the difficulty's rate.
    float desired = bot.yaw;
    if (enemy >= 0) {
        const glm::vec3& target = match.units[static_cast<std::size_t>(enemy)].position;
        // Yaw 0 faces +z and a quarter turn faces +x, hence x as the first argument.
        desired = std::atan2(target.x - p.x, target.z - p.z);
    } else if (std::sqrt(mx * mx + mz * mz) > 0.1f) {
        desired = std::atan2(mx, mz);
    }
    // At 7 rad/s and a step of 0.02 s the aim turns by at most 0.14 rad.
    const float maxTurn = params.turnRate * dt;
    bot.yaw = WrapAngle(bot.yaw + std::clamp(WrapAngle(desired - bot.yaw), -maxTurn, maxTurn));

    // The angle is measured after this step's turn and must lie within 70 % of the pulse's half
    // angle.
    if (enemy >= 0 && bot.aimTimer >= bot.reactionDelay && unit.pulseCooldown <= 0.0f &&
        std::abs(WrapAngle(desired - bot.yaw)) < 0.7f * tuning.pulseHalfAngle) {
        out.pulse = true;
        // Half the delay stays credited, so the next pulse needs only the other half in aim time,
        // besides the cooldown.
        bot.aimTimer = bot.reactionDelay * 0.5f;
    }

    out.moveX = mx;
    out.moveZ = mz;
    out.aim = bot.yaw;
    out.rewind = 0.0f;
    return out;
}

}  // namespace orlith
