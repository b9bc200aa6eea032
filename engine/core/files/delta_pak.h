#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavo::core {

inline constexpr std::size_t kDeltaPakHeaderSize = 88;
inline constexpr std::uint8_t kDeltaEntryRemoved = 2;

/// One changed or removed file of a delta pak.
struct DeltaEntry {
    std::string name;          // archive path
    std::uint8_t kind = 0;     // kDeltaEntryRemoved, or anything else for bytes in the payload
    std::uint64_t offset = 0;  // into the payload (file offset - 88); 0 when removed
    std::uint64_t size = 0;    // bytes; 0 when removed
};

/// A parsed KDPK delta pak, owned by whoever holds it.
struct DeltaPak {
    std::string parentId;  // header text without trailing NUL bytes
    std::vector<DeltaEntry> entries;
    std::vector<std::uint8_t> payload;  // file bytes from offset 88 up to the index offset
};

/// Result of ParseDeltaPak.
enum class DeltaPakStatus : std::uint8_t {
    Ok = 0,
    BadMagic = 1,
    BadVersion = 2,
    Truncated = 3,
    BadParentId = 4,
};

/// "Ok", "BadMagic", "BadVersion", "Truncated", "BadParentId"; "?" otherwise.
[[nodiscard]] const char* DeltaPakStatusName(DeltaPakStatus status);

struct DeltaPakParseResult {
    DeltaPakStatus status = DeltaPakStatus::Truncated;
    DeltaPak delta;  // usable only when status is Ok
};

/// Parses a whole delta pak held in memory. Every count, size and offset is
/// checked against the buffer first; nothing is read past its end. Entries
/// whose names are absolute or climb out of the archive are left out with
/// one warning for the delta.
[[nodiscard]] DeltaPakParseResult ParseDeltaPak(std::span<const std::uint8_t> bytes);
[[nodiscard]] DeltaPakParseResult ParseDeltaPak(std::string_view bytes);
/// The same over a whole file the caller hands over: on success the file's
/// own buffer becomes the payload (header moved out, index cut off; the
/// allocation stays the file's size), so the payload is never copied. On
/// failure the buffer is left as it was.
[[nodiscard]] DeltaPakParseResult ParseDeltaPak(std::vector<std::uint8_t>&& file);

/// Reads eight bytes at the cursor as a little-endian u64 and advances the
/// cursor; false, with the cursor unchanged, when fewer than 8 bytes remain.
[[nodiscard]] bool ReadU64LE(std::span<const std::uint8_t> bytes, std::size_t& cursor, std::uint64_t& outValue);

}  // namespace kavo::core
