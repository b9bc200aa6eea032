/*
 * Carries a whole match from the server to its clients. WriteStateBody lays out the clock, orliths
 * and units once, and MakeState puts each connection's ack in front of that shared body. ReadState
 * walks the same layout and gives up at the first value it cannot accept, so a caller gets a
 * complete state or nothing. The write and read halves must change together, along with the record
 * sizes in the header, since no field is tagged on the wire.
 */
#include "projects/OrlithHold/Source/protocol/state_message.h"

#include <algorithm>
#include <cmath>

#include "projects/OrlithHold/Source/protocol/game_protocol.h"
#include "projects/OrlithHold/Source/protocol/team_value.h"
#include "projects/OrlithHold/Source/rules/match.h"
#include "projects/OrlithHold/Source/rules/wrap_angle.h"

namespace orlith {

namespace {

// A living unit on the ground sends 3; one in the air with its second jump spent sends 5.
constexpr std::uint8_t kAliveBit = 1;
constexpr std::uint8_t kOnGroundBit = 2;
constexpr std::uint8_t kAirJumpUsedBit = 4;
// Seconds since the last pulse only matter for a short while; the rest of
// the range is not worth sending.
constexpr float kMaxSentSincePulse = 60.0f;
// No unit of any arena comes near this many metres, metres a second or
// seconds; a step of motion, a physics sweep or a difference of two such
// values stays well inside the float range.
constexpr float kMaxUnitMagnitude = 1.0e5f;

// Clamped rather than cut to the low byte: 300 is sent as 255, not 44, and a negative count as 0.
std::uint8_t CountByte(std::int32_t count) { return static_cast<std::uint8_t>(std::clamp(count, 0, 255)); }

void WriteVec3(kavo::net::ByteWriter& writer, const glm::vec3& v) {
    writer.WriteF32(v.x);
    writer.WriteF32(v.y);
    writer.WriteF32(v.z);
}

// One statement per component fixes the read order; as arguments of a constructor call the three
// reads could run in any order.
glm::vec3 ReadVec3(kavo::net::ByteReader& reader) {
    glm::vec3 v;
    v.x = reader.ReadF32();
    v.y = reader.ReadF32();
    v.z = reader.ReadF32();
    return v;
}

// Finite and no larger than a unit can hold (a NaN fails the comparison).
bool IsUnitValue(float v) { return std::abs(v) <= kMaxUnitMagnitude; }
// Each component is tested alone, so the vector's length may reach about 1.73e5.
bool IsUnitValue(const glm::vec3& v) { return IsUnitValue(v.x) && IsUnitValue(v.y) && IsUnitValue(v.z); }

// One record is 1 flag byte, 9 floats in three vectors, 9 single floats and 3 counters: 1 + 36 +
// 36 + 3 = 76, which is kUnitRecordSize. A field added here must change that constant and ReadUnit
// too.
void WriteUnit(kavo::net::ByteWriter& writer, const Unit& unit) {
    writer.WriteU8(static_cast<std::uint8_t>((unit.alive ? kAliveBit : 0) | (unit.onGround ? kOnGroundBit : 0) |
                                             (unit.airJumpUsed ? kAirJumpUsedBit : 0)));
    WriteVec3(writer, unit.position);
    WriteVec3(writer, unit.velocity);
    WriteVec3(writer, unit.lastGroundPosition);
    writer.WriteF32(unit.yaw);
    writer.WriteF32(unit.stunTimer);
    writer.WriteF32(unit.dashTimer);
    // Only x and z of the dash direction travel; ReadUnit sets y to 0.
    writer.WriteF32(unit.dashDirection.x);
    writer.WriteF32(unit.dashDirection.z);
    writer.WriteF32(unit.pulseCooldown);
    writer.WriteF32(unit.dashCooldown);
    // 75 s is sent as 60. The cap also keeps a long wait below the limit ReadUnit sets, past which
    // the whole State would be dropped.
    writer.WriteF32(std::min(unit.sincePulse, kMaxSentSincePulse));
    writer.WriteF32(unit.respawnTimer);
    writer.WriteU8(CountByte(unit.ringOuts));
    writer.WriteU8(CountByte(unit.falls));
    writer.WriteU8(CountByte(unit.captures));
}

// False when a float of the record is not finite or larger than any unit
// holds: a unit with such a value would carry it into the character's sweep
// and every later prediction. The yaw is an angle: any finite one is wrapped.
bool ReadUnit(kavo::net::ByteReader& reader, Unit& unit) {
    const std::uint8_t flags = reader.ReadU8();
    unit.alive = (flags & kAliveBit) != 0;
    unit.onGround = (flags & kOnGroundBit) != 0;
    unit.airJumpUsed = (flags & kAirJumpUsedBit) != 0;
    unit.position = ReadVec3(reader);
    unit.velocity = ReadVec3(reader);
    unit.lastGroundPosition = ReadVec3(reader);
    // The raw angle is kept so that the test at the end judges what was sent, not the wrapped
    // result.
    const float yaw = reader.ReadF32();
    unit.yaw = WrapAngle(yaw);
    unit.stunTimer = reader.ReadF32();
    unit.dashTimer = reader.ReadF32();
    unit.dashDirection.x = reader.ReadF32();
    unit.dashDirection.y = 0.0f;
    unit.dashDirection.z = reader.ReadF32();
    unit.pulseCooldown = reader.ReadF32();
    unit.dashCooldown = reader.ReadF32();
    unit.sincePulse = reader.ReadF32();
    unit.respawnTimer = reader.ReadF32();
    unit.ringOuts = reader.ReadU8();
    unit.falls = reader.ReadU8();
    unit.captures = reader.ReadU8();
    // The dash direction's two components are listed with the timers because they share the same
    // limit.
    const float timers[] = {unit.stunTimer,       unit.dashTimer,     unit.dashDirection.x,
                            unit.dashDirection.z, unit.pulseCooldown, unit.dashCooldown,
                            unit.sincePulse,      unit.respawnTimer};
    // The unit is already filled in when this is false, so the caller must throw it away, as
    // ReadState does.
    return std::isfinite(yaw) && IsUnitValue(unit.position) && IsUnitValue(unit.velocity) &&
           IsUnitValue(unit.lastGroundPosition) &&
           std::all_of(std::begin(timers), std::end(timers), [](float t) { return IsUnitValue(t); });
}

}  // namespace

std::vector<std::uint8_t> WriteStateBody(const Match& match, std::uint32_t tick, std::uint16_t matchNumber) {
    std::vector<std::uint8_t> body;
    // The 26 bytes are tick 4, match number 2, four floats 16, over, winner and the two count
    // bytes. With 3 orliths and 8 units that makes 26 + 24 + 608 = 658, so the vector need not
    // grow while it is written.
    body.reserve(26 + kOrlithRecordSize * match.orliths.size() + kUnitRecordSize * match.units.size());
    kavo::net::ByteWriter writer(body);
    writer.WriteU32(tick);
    writer.WriteU16(matchNumber);
    writer.WriteF32(match.elapsed);
    writer.WriteF32(match.timeLeft);
    writer.WriteF32(match.charge[0]);
    writer.WriteF32(match.charge[1]);
    writer.WriteU8(match.over ? 1 : 0);
    writer.WriteU8(match.winner);
    writer.WriteU8(static_cast<std::uint8_t>(match.orliths.size()));
    for (const OrlithState& orlith : match.orliths) {
        writer.WriteF32(orlith.progress);
        writer.WriteU8(orlith.owner);
        writer.WriteU8(orlith.contested ? 1 : 0);
        writer.WriteU8(static_cast<std::uint8_t>(orlith.count0));
        writer.WriteU8(static_cast<std::uint8_t>(orlith.count1));
    }
    writer.WriteU8(static_cast<std::uint8_t>(match.units.size()));
    for (const Unit& unit : match.units) {
        WriteUnit(writer, unit);
    }
    return body;
}

kavo::net::NetMessage MakeState(std::uint32_t ack, const std::vector<std::uint8_t>& body) {
    kavo::net::NetMessage message = MakeGameMessage(GameMessageId::State);
    kavo::net::ByteWriter writer = message.Writer();
    // The ack is the one part that differs between connections; keeping it outside the body lets
    // the same bytes serve them all.
    writer.WriteU32(ack);
    writer.WriteBytes(body.data(), body.size());
    message.Finalize();
    return message;
}

std::optional<StateMessage> ReadState(kavo::net::ByteReader& reader, std::size_t orlithCount, std::size_t unitCount) {
    StateMessage state;
    state.ack = reader.ReadU32();
    state.tick = reader.ReadU32();
    state.matchNumber = reader.ReadU16();
    state.elapsed = reader.ReadF32();
    state.timeLeft = reader.ReadF32();
    state.charge[0] = reader.ReadF32();
    state.charge[1] = reader.ReadF32();
    state.over = reader.ReadU8() != 0;
    state.winner = reader.ReadU8();
    // The clock and charges need only be finite; no size limit applies to them here.
    const float clock[] = {state.elapsed, state.timeLeft, state.charge[0], state.charge[1]};
    if (!std::all_of(std::begin(clock), std::end(clock), [](float v) { return std::isfinite(v); }) ||
        !IsTeamOrNone(state.winner)) {
        return std::nullopt;
    }

    const std::size_t m = reader.ReadU8();
    // Compared before the resize, so the vector takes the size the reader expects.
    if (m != orlithCount) {
        return std::nullopt;
    }
    state.orliths.resize(m);
    for (OrlithState& orlith : state.orliths) {
        orlith.progress = reader.ReadF32();
        orlith.owner = reader.ReadU8();
        orlith.contested = reader.ReadU8() != 0;
        orlith.count0 = reader.ReadU8();
        orlith.count1 = reader.ReadU8();
        // Capture progress never leaves [-1, 1] (a NaN fails the comparison).
        if (!(std::abs(orlith.progress) <= 1.0f) || !IsTeamOrNone(orlith.owner)) {
            return std::nullopt;
        }
    }

    const std::size_t u = reader.ReadU8();
    // For 8 units at least 608 bytes must remain. Missing bytes read as 0, which would pass the
    // tests in ReadUnit and put units at the origin. Bytes beyond the last record are tolerated.
    if (u != unitCount || reader.Remaining() < kUnitRecordSize * u) {
        return std::nullopt;
    }
    // What the record does not carry, such as the name and the bot flag, keeps its default here
    // and must come from elsewhere.
    state.units.resize(u);
    for (Unit& unit : state.units) {
        if (!ReadUnit(reader, unit)) {
            return std::nullopt;
        }
    }
    return state;
}

}  // namespace orlith
