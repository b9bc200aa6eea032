#pragma once

#include <cstdint>

namespace kavo::net {

/// Why a client's network manager stopped by itself, for whoever has to tell
/// the player: kept from that moment until the next Connect.
enum class ClientEnd : std::uint8_t {
    None = 0,         // running, never started, or closed by its owner
    Denied = 1,       // the server was full
    Unreachable = 2,  // the server never let the client in; the reconnect attempts ran out
    Lost = 3,         // the server went silent after accepting; the reconnect attempts ran out
    KeyMismatch = 4,  // the server's key is not the pinned one: final, without reconnect attempts
};

}  // namespace kavo::net
