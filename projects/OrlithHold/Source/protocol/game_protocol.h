#pragma once

#include <cstdint>

#include "engine/net/messages/byte_reader.h"
#include "engine/net/messages/net_message.h"

namespace orlith {

/// Version of the game protocol; the client states it in Hello and the
/// server repeats it in Welcome.
inline constexpr std::uint32_t kProtocolVersion = 1;

/// First payload byte of every game message (engine message type 9).
enum class GameMessageId : std::uint8_t {
    Hello = 1,    // client -> server, reliable: protocol, player name
    Welcome = 2,  // server -> one client, reliable: protocol, seat, match number
    Roster = 3,   // server -> everyone, reliable: unit names and bot flags
    Inputs = 4,   // client -> server, unreliable: up to four input records
    State = 5,    // server -> each connection, unreliable: the whole match state
    Event = 6,    // server -> everyone, reliable: one match event
};

/// A game message of type 9 and sequence 0 whose write buffer holds the id
/// byte; the caller appends the body and calls Finalize.
[[nodiscard]] kavo::net::NetMessage MakeGameMessage(GameMessageId id);

/// A reader over the message's payload, positioned after the id byte.
/// `id` receives the game message id (0 for an empty payload).
[[nodiscard]] kavo::net::ByteReader OpenGameMessage(const kavo::net::NetMessage& message, std::uint8_t& id);

}  // namespace orlith
