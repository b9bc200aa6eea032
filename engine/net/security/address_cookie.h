#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kavo::net {

inline constexpr std::size_t kCookieBytes = 16;
inline constexpr std::size_t kCookieKeyBytes = 32;

using AddressCookie = std::array<std::uint8_t, kCookieBytes>;

/// Length of one cookie epoch in seconds of the server transport's clock. A
/// cookie is accepted in the epoch it was made in and the next one: from 10
/// s up to 20 s after the reply that carried it, never longer.
inline constexpr double kCookieEpochSeconds = 10.0;
/// The longest a cookie stays valid.
inline constexpr double kCookieLifetimeSeconds = 2.0 * kCookieEpochSeconds;

/// The cookie epoch of a clock reading (seconds; negative readings are epoch 0).
[[nodiscard]] std::uint32_t CookieEpoch(double clockSeconds);

/// A stateless proof that a client receives datagrams at the address it
/// sends from, and did so lately: a keyed hash of the IPv4 address (network
/// byte order), the port and the epoch (little-endian) under the transport's
/// private cookie key.
[[nodiscard]] AddressCookie MakeAddressCookie(const std::uint8_t* cookieKey, std::uint32_t address,
                                              std::uint16_t port, std::uint32_t epoch);

/// True when the cookie was made for this address and port under this key
/// in `epoch` or the one before it; compares in constant time.
[[nodiscard]] bool CheckAddressCookie(const std::uint8_t* cookieKey, const std::uint8_t* cookie,
                                      std::uint32_t address, std::uint16_t port, std::uint32_t epoch);

}  // namespace kavo::net
