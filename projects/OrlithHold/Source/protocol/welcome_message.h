#pragma once

#include <cstdint>

#include "engine/net/messages/byte_reader.h"
#include "engine/net/messages/net_message.h"
#include "projects/OrlithHold/Source/protocol/game_protocol.h"

namespace orlith {

/// Welcome (server to one client), 11 bytes: the answer to a Hello.
struct WelcomeMessage {
    std::uint32_t protocol = kProtocolVersion;
    std::int32_t seat = -1;  // the unit the client controls; -1 spectator
    std::uint16_t matchNumber = 0;
};

[[nodiscard]] kavo::net::NetMessage MakeWelcome(const WelcomeMessage& welcome);

/// The body after the id; missing fields read as 0.
[[nodiscard]] WelcomeMessage ReadWelcome(kavo::net::ByteReader& reader);

}  // namespace orlith
