#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kavo::core {

/// A SHA-256 digest: the eight chaining words written big-endian.
using Sha256Digest = std::array<std::uint8_t, 32>;

/// Running state of one SHA-256 digest (FIPS 180-4).
struct Sha256Context {
    std::uint32_t state[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                              0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};
    std::uint64_t byteCount = 0;  // message bytes fed so far
    std::uint8_t block[64] = {};
    std::uint32_t blockUsed = 0;  // bytes waiting in block, 0..63 between calls
};

/// Feeds bytes into the running digest.
void Sha256Update(Sha256Context& context, const void* data, std::size_t size);

/// Pads, compresses the last block(s) and returns the digest. The context is
/// spent afterwards.
[[nodiscard]] Sha256Digest Sha256Finish(Sha256Context& context);

/// Digest of a byte buffer; a size of 0 gives the digest of the empty message.
[[nodiscard]] Sha256Digest Sha256(const void* data, std::size_t size);

/// 64 lowercase hexadecimal characters, high nibble first.
[[nodiscard]] std::string Sha256ToHex(const Sha256Digest& digest);

/// Digest of the first byteCount bytes of the file, read in chunks of at most
/// 8192 bytes. False when the file cannot be opened or is shorter than asked;
/// logs nothing (callers report the failure in their own words).
[[nodiscard]] bool Sha256File(std::string_view path, std::uint64_t byteCount, Sha256Digest& outDigest);

namespace detail {
/// True when the CPU offers the SHA extensions and they are in use.
[[nodiscard]] bool Sha256UsesHardware();
/// Lets tests force the portable block function (false) or allow the CPU's
/// SHA instructions again (true, the default).
void Sha256AllowHardware(bool allow);
}  // namespace detail

}  // namespace kavo::core
