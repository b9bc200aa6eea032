/*
 * Packs the tail of a client's input queue into one message and unpacks it on the other side. Move
 * axes shrink to one byte and buttons to bits, while aim and time stay floats. The reader bounds
 * the record count and replaces floats that are not finite, so its callers get usable numbers.
 */
#include "projects/OrlithHold/Source/protocol/inputs_message.h"

#include <algorithm>
#include <cmath>

#include "projects/OrlithHold/Source/protocol/game_protocol.h"
#include "projects/OrlithHold/Source/rules/wrap_angle.h"

namespace orlith {

namespace {

// Each button has its own bit, so jump with pulse travels as 5; the reader ignores higher bits.
constexpr std::uint8_t kJumpBit = 1;
constexpr std::uint8_t kDashBit = 2;
constexpr std::uint8_t kPulseBit = 4;

float FiniteOrZero(float value) { return std::isfinite(value) ? value : 0.0f; }

}  // namespace

std::int8_t EncodeMoveAxis(float value) {
    // std::clamp would let a NaN through, and converting one to int is undefined.
    if (std::isnan(value)) {
        return 0;
    }
    const float clamped = std::clamp(value, -1.0f, 1.0f);
    // 0.5 becomes 63.5 and is sent as 63, which decodes to about 0.496; the ends -1 and 1 become
    // -127 and 127 and come back exactly.
    return static_cast<std::int8_t>(static_cast<int>(clamped * 127.0f));
}

float DecodeMoveAxis(std::int8_t value) { return static_cast<float>(value) / 127.0f; }

kavo::net::NetMessage MakeInputs(const std::deque<InputRecord>& pending) {
    const std::size_t count = std::min(pending.size(), kMaxInputsPerMessage);
    kavo::net::NetMessage message = MakeGameMessage(GameMessageId::Inputs);
    kavo::net::ByteWriter writer = message.Writer();
    writer.WriteU8(static_cast<std::uint8_t>(count));
    // Ten queued records give indices 6 to 9; an empty queue sends a count of 0 and no records.
    // The queue is left as it is, so a record still among its newest goes out again in the next
    // message, which covers a lost one.
    for (std::size_t i = pending.size() - count; i < pending.size(); ++i) {
        const InputRecord& record = pending[i];
        const InputCommand& command = record.command;
        writer.WriteU32(record.sequence);
        writer.WriteU8(static_cast<std::uint8_t>(EncodeMoveAxis(command.moveX)));
        writer.WriteU8(static_cast<std::uint8_t>(EncodeMoveAxis(command.moveZ)));
        writer.WriteF32(command.aim);
        writer.WriteU8(static_cast<std::uint8_t>((command.jump ? kJumpBit : 0) | (command.dash ? kDashBit : 0) |
                                                 (command.pulse ? kPulseBit : 0)));
        writer.WriteF32(record.clientTime);
    }
    message.Finalize();
    return message;
}

std::vector<InputRecord> ReadInputs(kavo::net::ByteReader& reader) {
    // Limited before the vector is sized: a count byte of 200 still makes 4 records.
    const std::size_t count = std::min<std::size_t>(reader.ReadU8(), kMaxInputsPerMessage);
    std::vector<InputRecord> records(count);
    for (InputRecord& record : records) {
        record.sequence = reader.ReadU32();
        record.command.moveX = DecodeMoveAxis(static_cast<std::int8_t>(reader.ReadU8()));
        record.command.moveZ = DecodeMoveAxis(static_cast<std::int8_t>(reader.ReadU8()));
        // Made finite before wrapping, so WrapAngle is not handed a NaN or an infinity.
        record.command.aim = WrapAngle(FiniteOrZero(reader.ReadF32()));
        const std::uint8_t buttons = reader.ReadU8();
        record.command.jump = (buttons & kJumpBit) != 0;
        record.command.dash = (buttons & kDashBit) != 0;
        record.command.pulse = (buttons & kPulseBit) != 0;
        record.clientTime = FiniteOrZero(reader.ReadF32());
    }
    return records;
}

}  // namespace orlith
