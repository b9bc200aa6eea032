#pragma once

#include <cstdint>

namespace kavo::rhi {

/// Little-endian loads from a byte buffer, independent of the host's byte
/// order and alignment. The caller has checked that the bytes exist.
[[nodiscard]] inline std::uint32_t LoadLE32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

[[nodiscard]] inline std::uint64_t LoadLE64(const std::uint8_t* p) {
    return std::uint64_t{LoadLE32(p)} | (std::uint64_t{LoadLE32(p + 4)} << 32);
}

}  // namespace kavo::rhi
