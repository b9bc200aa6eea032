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
/// True when the carry-less multiply path is in use.
[[nodiscard]] bool Crc32UsesHardware();
/// Lets tests force the table-driven path (false) or allow the CPU's
/// carry-less multiply again (true, the default).
void Crc32AllowHardware(bool allow);
}  // namespace detail

}  // namespace kavo::core
