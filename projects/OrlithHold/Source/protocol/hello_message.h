#pragma once

#include <cstdint>
#include <string>

#include "engine/net/messages/byte_reader.h"
#include "engine/net/messages/net_message.h"
#include "projects/OrlithHold/Source/protocol/game_protocol.h"

namespace orlith {

/// Hello (client to server): the protocol the client speaks and its player
/// name as it has it (the server cleans the name).
struct HelloMessage {
    std::uint32_t protocol = kProtocolVersion;
    std::string name;
};

/// The finalised message: id, u32 protocol, then the name as a u32 length
/// and its bytes.
[[nodiscard]] kavo::net::NetMessage MakeHello(const HelloMessage& hello);

/// The body after the id; missing fields read as 0 and an empty name.
[[nodiscard]] HelloMessage ReadHello(kavo::net::ByteReader& reader);

}  // namespace orlith
