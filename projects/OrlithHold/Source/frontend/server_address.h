#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orlith {

/// The port a server address without one means.
inline constexpr std::uint16_t kDefaultServerPort = 27015;

/// A server to join: host name or IPv4 text and UDP port.
struct ServerAddress {
    std::string host;
    std::uint16_t port = kDefaultServerPort;
};

/// Reads "host" or "host:port" as typed by a player. The port part (after
/// the first ':') must be 1 to 5 decimal digits worth 1..65535; the host
/// may not be empty. None for anything else.
[[nodiscard]] std::optional<ServerAddress> ParseServerAddress(std::string_view text);

}  // namespace orlith
