#pragma once

#include <cstddef>
#include <cstdint>

namespace kavo::core {

/// The standard reflected CRC-32 (polynomial 0xEDB88320, initial value
/// 0xFFFFFFFF, final complement): the same value as zlib's crc32(). Pass the
/// previous result as `crc` to continue a running CRC over several pieces
/// (0 starts a new one).
[[nodiscard]] std::uint32_t Crc32(const void* data, std::size_t size, std::uint32_t crc = 0);

namespace detail {
/// The ways the CRC can be computed, slowest first.
enum class Crc32Path : std::uint8_t { Tables, Clmul128, Clmul512 };
/// The fastest path this CPU offers.
[[nodiscard]] Crc32Path Crc32BestPath();
/// Caps the path in use (tests compare every path with the others);
/// Crc32Path::Clmul512, the default, allows every path the CPU offers.
void Crc32LimitPath(Crc32Path path);
}  // namespace detail

}  // namespace kavo::core
