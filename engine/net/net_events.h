#pragma once

#include <cstdint>

namespace kavo::net {

/// A connection was accepted: on a server the new client's player id, on a
/// client its own.
struct NetConnectedEvent {
    std::uint8_t playerId = 255;
    bool connected = true;
};

/// A connection went away.
struct NetDisconnectedEvent {
    std::uint8_t playerId = 255;
    char reason[64] = {};  // at most 63 characters, zero-terminated
};

/// A client's reconnect attempt started, succeeded or was given up.
struct NetReconnectEvent {
    std::uint32_t attempt = 0;
    std::uint32_t maxAttempts = 0;
    bool succeeded = false;
    bool gaveUp = false;
};

}  // namespace kavo::net
