#pragma once

#include <cstddef>
#include <cstdint>

namespace kavo::core {

inline constexpr std::size_t kPakHeaderSize = 32;
inline constexpr std::size_t kPakTrailerSize = 32;  // SHA-256 of everything before it
inline constexpr std::uint32_t kPakVersion = 1;
inline constexpr std::uint32_t kPakFlagCompressed = 1u << 0;  // at least one entry is LZ4
inline constexpr std::uint32_t kPakFlagSigned = 1u << 2;      // trailer present

/// The 32-byte KPAK header, little-endian on disk.
struct PakHeader {
    char magic[4] = {'K', 'P', 'A', 'K'};
    std::uint32_t version = kPakVersion;
    std::uint32_t entryCount = 0;   // index entries
    std::uint32_t indexOffset = 0;  // file offset of the index
    std::uint32_t indexSize = 0;    // bytes of the index
    std::uint32_t flags = 0;        // kPakFlag* bits
    std::uint64_t reserved = 0;
};

/// Writes the header's 32 bytes.
void EncodePakHeader(const PakHeader& header, std::uint8_t out[kPakHeaderSize]);

/// Reads a header from 32 bytes; checks nothing.
[[nodiscard]] PakHeader DecodePakHeader(const std::uint8_t in[kPakHeaderSize]);

/// True when the magic reads "KPAK".
[[nodiscard]] bool HasPakMagic(const PakHeader& header);

}  // namespace kavo::core
