#pragma once

#include <array>
#include <cstdint>

namespace kavo::net {

/// Which side of a session a network manager plays.
enum class NetRole : std::uint8_t { None = 0, Server = 1, Client = 2 };

/// Where one connection stands.
enum class ConnectionState : std::uint8_t { None = 0, Pending = 1, Connected = 2 };

/// "No player" wherever a player id is expected.
inline constexpr std::uint8_t kNoPlayer = 255;

/// One connection of a network manager, keyed by the transport's id.
struct ConnectionInfo {
    std::uint32_t id = 0;
    std::uint8_t playerId = kNoPlayer;
    ConnectionState state = ConnectionState::None;
    float rttMs = 0.0f;              // last measured round trip; 0 until the first pong
    double lastPingSent = 0.0;       // manager time, seconds
    double lastPongReceived = 0.0;
    double lastReceived = 0.0;       // last message of 5 bytes or more
    std::uint16_t pingSequence = 0;  // the next ping's counter
    double lastAcceptSent = -1e9;    // manager time of the last Accept sent to it
    /// When each of the last pings left, by counter modulo the size, so a
    /// pong is timed against the ping it answers.
    std::array<double, 8> pingSentTimes{-1.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0};  // -1: never sent
};

}  // namespace kavo::net
