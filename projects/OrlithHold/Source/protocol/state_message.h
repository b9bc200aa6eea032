#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/net/messages/byte_reader.h"
#include "engine/net/messages/net_message.h"
#include "projects/OrlithHold/Source/rules/orlith_state.h"
#include "projects/OrlithHold/Source/rules/unit.h"

namespace orlith {

class Match;

/// Size of one unit record and one orlith record on the wire.
inline constexpr std::size_t kUnitRecordSize = 76;
inline constexpr std::size_t kOrlithRecordSize = 8;

/// A received State: the whole match as the server had it after a step.
struct StateMessage {
    std::uint32_t ack = 0;   // sequence of the last input the server applied for this connection
    std::uint32_t tick = 0;  // the server's step counter
    std::uint16_t matchNumber = 0;
    float elapsed = 0.0f;   // s
    float timeLeft = 0.0f;  // s
    float charge[2] = {0.0f, 0.0f};
    bool over = false;
    std::uint8_t winner = 255;  // 0, 1, or 255 for none or a draw
    std::vector<OrlithState> orliths;
    std::vector<Unit> units;  // default units filled with the sent fields
};

/// Everything of a State after the ack, built once per sending step: tick,
/// match number, clock, charges, result, the orlith records and the unit
/// records (76 bytes each) in unit order.
[[nodiscard]] std::vector<std::uint8_t> WriteStateBody(const Match& match, std::uint32_t tick,
                                                       std::uint16_t matchNumber);

/// One connection's State: id, its ack, then the shared body.
[[nodiscard]] kavo::net::NetMessage MakeState(std::uint32_t ack, const std::vector<std::uint8_t>& body);

/// The body after the id, or none when it must be discarded whole: its
/// orlith or unit count differs from the reader's, fewer than 76 bytes per
/// unit remain after the unit count, a float is not finite, a capture
/// progress lies outside [-1, 1], a unit's position, velocity, timer or dash
/// direction exceeds 1e5 in magnitude, or a team value (winner, orlith
/// owner) is neither 0, 1 nor 255. Yaws are wrapped into [-pi, pi].
[[nodiscard]] std::optional<StateMessage> ReadState(kavo::net::ByteReader& reader, std::size_t orlithCount,
                                                    std::size_t unitCount);

}  // namespace orlith
