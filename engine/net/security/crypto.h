#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kavo::net {

/// Bytes of every key this layer uses (public, secret, seed, session halves).
inline constexpr std::size_t kKeyBytes = 32;

/// Initialises the crypto library once per process (thread-safe) and returns
/// whether that worked; later calls return the same answer.
[[nodiscard]] bool EnsureCryptoInitialized();

/// 2n lowercase hexadecimal digits.
[[nodiscard]] std::string BytesToHex(const std::uint8_t* bytes, std::size_t n);

/// True only when `hex` has exactly 2n hexadecimal digits (either case),
/// which then fill `out`.
[[nodiscard]] bool HexToBytes(std::string_view hex, std::uint8_t* out, std::size_t n);

/// Fills `out` from the system's cryptographic random source.
void RandomBytes(void* out, std::size_t n);

/// Overwrites secret bytes in a way the compiler keeps.
void WipeBytes(void* data, std::size_t n);

/// Constant-time comparison of two equally long byte strings.
[[nodiscard]] bool BytesEqual(const void* a, const void* b, std::size_t n);

}  // namespace kavo::net
