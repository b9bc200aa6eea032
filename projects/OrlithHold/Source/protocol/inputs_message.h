#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "engine/net/messages/byte_reader.h"
#include "engine/net/messages/net_message.h"
#include "projects/OrlithHold/Source/protocol/input_record.h"

namespace orlith {

/// Most records one Inputs message carries (and a reader reads).
inline constexpr std::size_t kMaxInputsPerMessage = 4;
/// Size of one input record on the wire.
inline constexpr std::size_t kInputRecordSize = 15;

/// A move axis as a signed byte: clamped to [-1, 1], times 127, truncated
/// toward zero (a value that is not a number sends 0).
[[nodiscard]] std::int8_t EncodeMoveAxis(float value);
/// The byte back as an axis value: byte / 127.
[[nodiscard]] float DecodeMoveAxis(std::int8_t value);

/// Inputs (client to server): the newest min(count, 4) records of the
/// queue, oldest of them first, each 15 bytes (sequence, move x, move z, aim,
/// buttons, client time). The rewind field is not sent.
[[nodiscard]] kavo::net::NetMessage MakeInputs(const std::deque<InputRecord>& pending);

/// The records of the body after the id: at most 4 whatever the count byte
/// says. Decoded commands carry rewind 0; an aim or client time that is not
/// finite becomes 0, and the aim is wrapped into [-pi, pi].
[[nodiscard]] std::vector<InputRecord> ReadInputs(kavo::net::ByteReader& reader);

}  // namespace orlith
