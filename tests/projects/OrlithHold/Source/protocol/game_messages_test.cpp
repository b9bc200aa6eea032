/*
 * Pins down the byte layout of the game's network messages and how their readers treat damaged or
 * extreme input. Most tests build a payload with a Make function, compare its bytes at fixed
 * offsets, then reopen it through Body and check what the matching Read function returns. Others
 * patch floats or single bytes into a payload first, to separate values that are refused from
 * those that are zeroed, wrapped or kept. The offsets are written out by hand, so a change to a
 * record's layout has to be followed here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <optional>
#include <vector>

#include "engine/net/messages/message_type.h"
#include "projects/OrlithHold/Source/protocol/event_message.h"
#include "projects/OrlithHold/Source/protocol/game_protocol.h"
#include "projects/OrlithHold/Source/protocol/hello_message.h"
#include "projects/OrlithHold/Source/protocol/inputs_message.h"
#include "projects/OrlithHold/Source/protocol/roster_message.h"
#include "projects/OrlithHold/Source/protocol/state_message.h"
#include "projects/OrlithHold/Source/protocol/welcome_message.h"
#include "projects/OrlithHold/Source/rules/match.h"

namespace orlith {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Wraps raw bytes without checking them, so tests can hand the readers payloads that the Make
// functions would not produce.
kavo::net::NetMessage FromPayload(const Bytes& payload) {
    kavo::net::NetMessage message(kavo::net::MessageType::Game, 0);
    message.Writer().WriteBytes(payload.data(), payload.size());
    message.Finalize();
    return message;
}

// A reader after the id byte of a payload.
struct Body {
    // Members are initialised in the order of their declaration, so the message is complete before
    // OpenGameMessage reads it and fills in id.
    explicit Body(const Bytes& bytes) : message(FromPayload(bytes)), reader(OpenGameMessage(message, id)) {}
    kavo::net::NetMessage message;
    // Must stay declared before reader. Declared after it, this initialiser would run later and
    // reset the id that OpenGameMessage had just stored.
    std::uint8_t id = 0;
    kavo::net::ByteReader reader;
};

// Overwrites four bytes in the host's byte order, which must be little-endian to match the layouts
// expected here. Nothing checks the offset: at + 4 must not exceed the size of bytes.
void PutF32(Bytes& bytes, std::size_t at, float value) { std::memcpy(bytes.data() + at, &value, 4); }

TEST(GameMessages, EveryMessageIsAGameMessageWithSequenceZero) {
    const kavo::net::NetMessage message = MakeWelcome({});
    EXPECT_EQ(message.type, static_cast<std::uint8_t>(kavo::net::MessageType::Game));
    EXPECT_EQ(message.sequence, 0);
    EXPECT_EQ(message.length, message.payload.size());
}

TEST(GameMessages, WelcomeBytes) {
    // After the id come two 32-bit fields and a 16-bit match number, low byte first: 1 + 4 + 4 + 2
    // = 11 bytes. The seat is signed, so -1 travels as four 0xFF bytes.
    EXPECT_EQ(MakeWelcome({1, 3, 1}).payload, (Bytes{0x02, 0x01, 0, 0, 0, 0x03, 0, 0, 0, 0x01, 0}));
    EXPECT_EQ(MakeWelcome({1, -1, 2}).payload, (Bytes{0x02, 0x01, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0}));
    Body body(MakeWelcome({1, -1, 2}).payload);
    const WelcomeMessage read = ReadWelcome(body.reader);
    EXPECT_EQ(body.id, 2);
    EXPECT_EQ(read.seat, -1);
    EXPECT_EQ(read.matchNumber, 2);
}

TEST(GameMessages, HelloAndRosterBytes) {
    EXPECT_EQ(MakeHello({1, "Ada"}).payload, (Bytes{0x01, 0x01, 0, 0, 0, 0x03, 0, 0, 0, 'A', 'd', 'a'}));
    std::vector<Unit> units(2);
    units[0].name = "Al";
    units[0].isBot = false;
    units[1].name = "";
    // A one-byte unit count follows the id. Each entry is a 32-bit name length, the name's bytes
    // and a bot flag, so the empty name still takes five bytes. The second unit's flag is 1
    // because a Unit starts out as a bot.
    EXPECT_EQ(MakeRoster(units).payload, (Bytes{0x03, 0x02, 0x02, 0, 0, 0, 'A', 'l', 0x00, 0, 0, 0, 0, 0x01}));

    // Entries past the reader's own unit count are not read.
    Body body(MakeRoster(units).payload);
    EXPECT_EQ(ReadRosterNames(body.reader, 1), (std::vector<std::string>{"Al"}));
    // A truncated Hello reads as protocol 0 and no name.
    Body empty(Bytes{0x01});
    const HelloMessage hello = ReadHello(empty.reader);
    EXPECT_EQ(hello.protocol, 0u);
    EXPECT_EQ(hello.name, "");
}

// An axis is limited to [-1, 1], multiplied by 127 and cut towards zero: 0.5 gives 63.5 and so 63,
// -0.999 gives -126.873 and so -126. NaN needs a case of its own because converting it to an
// integer is undefined in C++.
TEST(GameMessages, MoveAxesEncodeClampedAndTruncated) {
    const struct {
        float value;
        std::int8_t byte;
    } cases[] = {{0.5f, 63}, {1.7f, 127}, {-1.0f, -127}, {-0.999f, -126}, {0.0f, 0}, {std::nanf(""), 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeMoveAxis(c.value), c.byte) << c.value;
    }
    EXPECT_EQ(DecodeMoveAxis(127), 1.0f);
    EXPECT_EQ(DecodeMoveAxis(-127), -1.0f);
}

TEST(GameMessages, InputsCarryTheNewestFourRecordsOldestFirst) {
    std::deque<InputRecord> pending;
    // Six records are queued but a message holds four, so 1 and 2 are left out and 3 comes first.
    // Jump is set only on the oldest record sent and pulse only on the newest, which shows that
    // flags stay with their own record.
    for (std::uint32_t s = 1; s <= 6; ++s) {
        InputRecord record;
        record.sequence = s;
        record.command.moveX = 0.5f;
        record.command.moveZ = -1.0f;
        record.command.aim = 1.5f;
        record.command.jump = s == 3;
        record.command.pulse = s == 6;
        record.command.rewind = 0.2f;  // never sent
        record.clientTime = 2.0f;
        pending.push_back(record);
    }
    const Bytes payload = MakeInputs(pending).payload;
    ASSERT_EQ(payload.size(), 2u + 4u * kInputRecordSize);
    EXPECT_EQ(payload[0], 4);
    EXPECT_EQ(payload[1], 4);
    // The first record: sequence 3, moves 63 and -127, aim 1.5, jump, time 2.0.
    Bytes first(payload.begin() + 2, payload.begin() + 2 + kInputRecordSize);
    // A record is 15 bytes: sequence at 0, the two move axes at 4 and 5, aim at 6, the flag bits
    // at 10 and the client time at 11. -127 is stored as 0x81.
    EXPECT_EQ(first, (Bytes{3, 0, 0, 0, 0x3F, 0x81, 0x00, 0x00, 0xC0, 0x3F, 0x01, 0x00, 0x00, 0x00, 0x40}));
    EXPECT_EQ(payload.back() - 0, 0x40);
    EXPECT_EQ(payload[2 + 3 * kInputRecordSize + 10], 0x04);  // the newest record's pulse bit

    Body body(payload);
    const std::vector<InputRecord> read = ReadInputs(body.reader);
    ASSERT_EQ(read.size(), 4u);
    EXPECT_EQ(read[0].sequence, 3u);
    EXPECT_TRUE(read[0].command.jump);
    EXPECT_EQ(read[3].sequence, 6u);
    EXPECT_TRUE(read[3].command.pulse);
    // The sender's 0.2 is not in the message, so the reader leaves rewind at zero.
    EXPECT_EQ(read[3].command.rewind, 0.0f);
    // The move axis loses precision on the way: 0.5 is sent as 63 and comes back as 63/127, about
    // 0.496.
    EXPECT_EQ(read[0].command.moveX, 63.0f / 127.0f);
}

TEST(GameMessages, InputsReadAtMostFourRecordsAndZeroNonFiniteFloats) {
    // The count byte claims nine records and all nine really follow, so it is the reader's own
    // limit that stops it at four, not the end of the data. It keeps the first four in the
    // payload, sequences 1 to 4.
    Bytes payload{0x04, 9};
    for (std::uint8_t s = 1; s <= 9; ++s) {
        Bytes record(kInputRecordSize, 0);
        record[0] = s;
        // Offsets 6 and 11 are the aim and the client time. A value that is not finite becomes
        // zero and the record is still kept.
        PutF32(record, 6, std::numeric_limits<float>::infinity());
        PutF32(record, 11, std::nanf(""));
        payload.insert(payload.end(), record.begin(), record.end());
    }
    Body body(payload);
    const std::vector<InputRecord> read = ReadInputs(body.reader);
    ASSERT_EQ(read.size(), 4u);
    EXPECT_EQ(read[3].sequence, 4u);
    EXPECT_EQ(read[0].command.aim, 0.0f);
    EXPECT_EQ(read[0].clientTime, 0.0f);
}

TEST(GameMessages, EventBytesAndWhichKindsAreSent) {
    MatchEvent event;
    event.kind = static_cast<std::uint8_t>(MatchEventKind::RingOut);
    event.unit = 2;
    event.other = 5;
    event.team = 1;
    // The layout is id, kind, three signed 32-bit indices for unit, other and orlith, then the
    // team: 15 bytes. The orlith was not set, so its default of -1 is sent as 0xFF bytes.
    EXPECT_EQ(MakeEvent(event).payload,
              (Bytes{0x06, 0x02, 0x02, 0, 0, 0, 0x05, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}));
    // Kinds 4 and 5 are the ones among 0 to 6 that IsSentEvent turns down.
    for (std::uint8_t kind = 0; kind <= 6; ++kind) {
        event.kind = kind;
        EXPECT_EQ(IsSentEvent(event), kind != 4 && kind != 5) << int(kind);
    }
}

// The receiver has 8 units and 3 orliths, so the highest valid indices are 7 and 2. An index of -1
// and a team of 255 mean none and are accepted; any lower index, down to the smallest 32-bit
// value, is refused.
TEST(GameMessages, EventIndicesAndTeamsAreCheckedAgainstTheReceiversMatch) {
    const struct {
        std::int32_t unit, other, orlith;
        std::uint8_t team;
        bool kept;
    } cases[] = {
        {-1, -1, -1, 255, true},  {7, 0, 2, 1, true},     {8, -1, -1, 255, false}, {0, 8, -1, 255, false},
        {0, -1, 3, 255, false},   {-2, -1, -1, 255, false}, {0, -1, -1, 2, false},   {0, -1, -1, 0, true},
        {std::numeric_limits<std::int32_t>::min(), -1, -1, 255, false},
    };
    for (const auto& c : cases) {
        MatchEvent event;
        event.unit = c.unit;
        event.other = c.other;
        event.orlith = c.orlith;
        event.team = c.team;
        EXPECT_EQ(IsEventInRange(event, 8, 3), c.kept) << c.unit << " " << c.other << " " << c.orlith << " "
                                                      << int(c.team);
    }
}

// std::remainder gives the exact remainder nearest to zero, so an aim of 4.0 becomes 4.0 - 6.2832,
// about -2.2832. Repeated subtraction of a turn would not work for 1e30, where one turn is far
// smaller than the gap between neighbouring floats.
TEST(GameMessages, AnyFiniteAimIsWrappedIntoOneTurn) {
    const float turn = 6.28318530717959f;
    for (const float aim : {1.0e30f, -1.0e30f, std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::denorm_min(), -0.0f, 4.0f, -3.0f}) {
        Bytes payload{0x04, 1};
        Bytes record(kInputRecordSize, 0);
        record[0] = 1;
        PutF32(record, 6, aim);
        PutF32(record, 11, aim);
        payload.insert(payload.end(), record.begin(), record.end());
        Body body(payload);
        const std::vector<InputRecord> read = ReadInputs(body.reader);
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].command.aim, std::remainder(aim, turn)) << aim;
        EXPECT_LE(std::abs(read[0].command.aim), 3.1415927f) << aim;
        // The client time is only ever compared and clamped: it stays as sent.
        EXPECT_EQ(read[0].clientTime, aim);
    }
}

// A match of eight units and three orliths without an arena or physics: the
// State only reads its fields.
struct StateMatch {
    StateMatch() {
        match.units.resize(8);
        match.orliths.resize(3);
        for (std::size_t i = 0; i < 8; ++i) {
            match.units[i].position = {float(i), 1.0f, -float(i)};
            match.units[i].yaw = 0.25f * float(i);
        }
        // These values do not fit their place in the message: 300 is beyond one byte, 1e9 is
        // beyond the 60 seconds sent for sincePulse, and 258 further down is also beyond one byte.
        // The layout test shows what is sent for each.
        match.units[3].ringOuts = 300;
        match.units[3].alive = false;
        match.units[3].onGround = true;
        match.units[3].sincePulse = 1e9f;
        match.orliths[1].owner = 0;
        match.orliths[1].progress = 0.5f;
        match.orliths[1].count1 = 258;
        match.elapsed = 12.5f;
        match.winner = 255;
    }
    Match match;
};

// The header takes 30 bytes, three orliths of 8 bytes reach 54, the unit count takes one byte, and
// eight units of 76 bytes start at 55: 55 + 608 = 663. The ack is given to MakeState apart from
// the body, yet it comes before the tick in the payload.
TEST(GameMessages, StateLayoutFor8UnitsAnd3Orliths) {
    StateMatch m;
    const Bytes payload = MakeState(41, WriteStateBody(m.match, 6, 2)).payload;
    ASSERT_EQ(payload.size(), 663u);
    EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 11), (Bytes{5, 41, 0, 0, 0, 6, 0, 0, 0, 2, 0}));
    EXPECT_EQ(payload[28], 255);  // winner: none
    EXPECT_EQ(payload[29], 3);
    // Orlith 1: progress 0.5, owner 0, not contested, counts' low bytes.
    EXPECT_EQ(Bytes(payload.begin() + 38, payload.begin() + 46), (Bytes{0, 0, 0, 0x3F, 0, 0, 0, 2}));
    EXPECT_EQ(payload[54], 8);
    const std::size_t unit3 = 55 + 3 * kUnitRecordSize;
    EXPECT_EQ(payload[unit3], 0x02);  // dead, on the ground
    EXPECT_EQ(payload[unit3 + 73], 255);  // 300 ring-outs
    float sincePulse = 0;
    std::memcpy(&sincePulse, payload.data() + unit3 + 65, 4);
    // The time since the pulse is capped at 60 before sending, so 1e9 does not reach the reader,
    // which would discard the whole state for a unit value above 1e5.
    EXPECT_EQ(sincePulse, 60.0f);

    Body body(payload);
    // The caller passes its own match's orlith and unit counts, and the message's counts have to
    // agree with them.
    const std::optional<StateMessage> read = ReadState(body.reader, 3, 8);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->ack, 41u);
    EXPECT_EQ(read->tick, 6u);
    EXPECT_EQ(read->elapsed, 12.5f);
    EXPECT_EQ(read->orliths[1].owner, 0);
    EXPECT_EQ(read->units[7].position, glm::vec3(7, 1, -7));
    EXPECT_FALSE(read->units[3].alive);
    EXPECT_EQ(read->units[3].ringOuts, 255);
    EXPECT_EQ(read->units[3].lastHitter, -1);
    EXPECT_TRUE(read->units[3].isBot);
}

// One bad field rejects the whole message, so a caller gets a complete state or none at all. Each
// case damages a valid payload in one way, which ties the refusal to that change.
TEST(GameMessages, StateIsDiscardedWholeWhenItDoesNotFitOrCarriesGarbage) {
    StateMatch m;
    const Bytes good = MakeState(0, WriteStateBody(m.match, 2, 1)).payload;
    const std::size_t unit0 = 55;
    const struct {
        const char* what;
        std::size_t orlithCount, unitCount;
        std::size_t at;  // byte to change; 0 for none
        float value;
        std::size_t cut;  // bytes cut off the end
    } cases[] = {
        {"another orlith count", 2, 8, 0, 0, 0},
        {"another unit count", 3, 7, 0, 0, 0},
        {"one byte short", 3, 8, 0, 0, 1},
        {"nan position", 3, 8, unit0 + 1, std::nanf(""), 0},
        {"infinite velocity", 3, 8, unit0 + 13 + 8, std::numeric_limits<float>::infinity(), 0},
        {"nan yaw", 3, 8, unit0 + 37, std::nanf(""), 0},
        {"nan last ground", 3, 8, unit0 + 25, std::nanf(""), 0},
        {"nan elapsed", 3, 8, 11, std::nanf(""), 0},
    };
    for (const auto& c : cases) {
        Bytes bytes = good;
        // Zero can stand for no change because byte 0 is the message id, which none of the cases
        // patches.
        if (c.at != 0) {
            PutF32(bytes, c.at, c.value);
        }
        bytes.resize(bytes.size() - c.cut);
        Body body(bytes);
        EXPECT_FALSE(ReadState(body.reader, c.orlithCount, c.unitCount).has_value()) << c.what;
    }
    // Finite numbers no match holds: a capture progress beyond [-1, 1], a
    // unit value beyond 1e5 in magnitude.
    const float big = 1.0e30f;
    const float max = std::numeric_limits<float>::max();
    // Within a unit record, position starts at 1, velocity at 13 and last ground at 25, four bytes
    // per axis, so unit0 + 17 is the velocity's y. The respawn case patches the eighth unit, which
    // shows that the checks reach the last record.
    const struct {
        const char* what;
        std::size_t at;
        float value;
    } extremes[] = {
        {"progress", 30, 1.0001f},         {"progress", 30 + 8, -big},         {"position", unit0 + 1, big},
        {"position", unit0 + 9, -max},     {"velocity", unit0 + 17, 1.5e5f},   {"last ground", unit0 + 29, max},
        {"stun", unit0 + 41, big},         {"dash timer", unit0 + 45, -big},   {"dash x", unit0 + 49, max},
        {"dash z", unit0 + 53, -max},      {"pulse cooldown", unit0 + 57, big}, {"dash cooldown", unit0 + 61, big},
        {"since pulse", unit0 + 65, max},  {"respawn", 55 + 76 * 7 + 69, big},
    };
    for (const auto& c : extremes) {
        Bytes bytes = good;
        PutF32(bytes, c.at, c.value);
        Body body(bytes);
        EXPECT_FALSE(ReadState(body.reader, 3, 8).has_value()) << c.what << " " << c.value;
    }

    // Team values: the winner and an orlith owner must be a team or none.
    for (const std::size_t at : {std::size_t{28}, std::size_t{30 + 4}}) {
        Bytes bytes = good;
        bytes[at] = 7;
        Body body(bytes);
        EXPECT_FALSE(ReadState(body.reader, 3, 8).has_value()) << at;
        // The same byte set to a real team is accepted, so the refusal came from the value 7.
        bytes[at] = 1;
        Body fine(bytes);
        EXPECT_TRUE(ReadState(fine.reader, 3, 8).has_value()) << at;
    }
}

// Clocks and charges have no upper limit, unlike the unit values: a finite number comes through
// exactly as sent. Yaw is the exception among the unit floats, as it is wrapped into half a turn
// either way instead of being refused.
TEST(GameMessages, StateTakesAnyFiniteClockAndChargeAndWrapsEveryYaw) {
    StateMatch m;
    const Bytes good = MakeState(0, WriteStateBody(m.match, 2, 1)).payload;
    const float turn = 6.28318530717959f;
    for (const float value : {1.0e30f, -1.0e30f, std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                              std::numeric_limits<float>::denorm_min(), -0.0f}) {
        Bytes bytes = good;
        for (const std::size_t at : {11, 15, 19, 23}) {  // elapsed, time left, both charges
            PutF32(bytes, at, value);
        }
        for (std::size_t u = 0; u < 8; ++u) {
            // Yaw sits at offset 37 of each 76-byte record. The sign alternates from unit to unit,
            // so both directions of wrapping are tested with each value.
            PutF32(bytes, 55 + 76 * u + 37, value * (u % 2 == 0 ? 1.0f : -1.0f));
        }
        Body body(bytes);
        const std::optional<StateMessage> read = ReadState(body.reader, 3, 8);
        ASSERT_TRUE(read.has_value()) << value;
        EXPECT_EQ(read->elapsed, value);
        EXPECT_EQ(read->timeLeft, value);
        EXPECT_EQ(read->charge[1], value);
        for (std::size_t u = 0; u < 8; ++u) {
            const float sent = value * (u % 2 == 0 ? 1.0f : -1.0f);
            EXPECT_EQ(read->units[u].yaw, std::remainder(sent, turn)) << value << " unit " << u;
            EXPECT_LE(std::abs(read->units[u].yaw), 3.1415927f);
        }
    }
    // The edges of what a match holds are taken.
    Bytes edges = good;
    PutF32(edges, 30, -1.0f);
    PutF32(edges, 55 + 1, 1.0e5f);
    PutF32(edges, 55 + 21, -1.0e5f);
    Body body(edges);
    const std::optional<StateMessage> read = ReadState(body.reader, 3, 8);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->orliths[0].progress, -1.0f);
    EXPECT_EQ(read->units[0].position.x, 1.0e5f);
}

}  // namespace
}  // namespace orlith
