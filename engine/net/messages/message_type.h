#pragma once

#include <cstdint>

namespace kavo::net {

/// The engine message types (first header byte of every message). Types 0-3,
/// 6 and 7 are the network manager's own; the rest reach registered handlers.
enum class MessageType : std::uint8_t {
    Connect = 0,     // client -> server, reliable, empty
    Accept = 1,      // server -> client, reliable, u8 player id
    Deny = 2,        // server -> client, unreliable, empty (server full)
    Disconnect = 3,  // either way, reliable, empty
    Snapshot = 4,    // server -> clients, unreliable, full replication snapshot
    RPC = 5,         // u32 id, u32 argument length, arguments
    Ping = 6,        // unreliable, sequence = the ping counter
    Pong = 7,        // unreliable, sequence echoed from the ping
    Delta = 8,       // server -> one client, reliable, replication delta
    Game = 9,        // game message; first payload byte is the game's id
};

/// Messages of types below this are counted per type.
inline constexpr std::uint8_t kCountedMessageTypes = 10;

}  // namespace kavo::net
