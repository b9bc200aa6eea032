#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kavo::net {

inline constexpr std::size_t kCookieBytes = 16;
inline constexpr std::size_t kCookieKeyBytes = 32;

using AddressCookie = std::array<std::uint8_t, kCookieBytes>;

/// A stateless proof that a client receives datagrams at the address it
/// sends from: a keyed hash of the IPv4 address (network byte order) and the
/// port (little-endian) under the transport's private cookie key. Valid for
/// that address and port, and that key, without a time limit.
[[nodiscard]] AddressCookie MakeAddressCookie(const std::uint8_t* cookieKey, std::uint32_t address,
                                              std::uint16_t port);

/// Recomputes the cookie and compares in constant time.
[[nodiscard]] bool CheckAddressCookie(const std::uint8_t* cookieKey, const std::uint8_t* cookie,
                                      std::uint32_t address, std::uint16_t port);

}  // namespace kavo::net
