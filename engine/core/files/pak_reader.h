#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/files/pak_header.h"

namespace kavo::core {

/// One file inside a pak, as its index lists it.
struct PakEntry {
    std::string name;                    // archive path, '/' separators
    std::uint64_t offset = 0;            // absolute file offset of the stored bytes
    std::uint64_t storedSize = 0;        // bytes in the file
    std::uint64_t uncompressedSize = 0;  // bytes after decompression; differs from storedSize when LZ4
    std::uint32_t crc32 = 0;             // CRC-32 of the uncompressed bytes
};

/// Largest entry this engine reads: LZ4 block sizes are 32-bit signed.
inline constexpr std::uint64_t kPakMaxEntrySize = 0x7E000000;  // LZ4_MAX_INPUT_SIZE

/// A pak's path and index. Entry bytes are read on request by ReadPakEntry;
/// the reader keeps no file open.
class PakReader {
public:
    /// Opens the pak and loads its index. An unopenable file fails without a
    /// log line (callers log); a bad magic or version logs "Invalid pak file:
    /// {}"; a header or index that does not fit the file, or an entry whose
    /// range lies outside the entry area, logs "Corrupt pak index: {} ({})".
    /// Entries with names that climb out of the archive or are absolute are
    /// left out with one warning for the pak.
    [[nodiscard]] bool Open(std::string_view path);

    /// Exact, case-sensitive lookup.
    [[nodiscard]] bool Contains(std::string_view name) const;
    /// The entry for a name, or null.
    [[nodiscard]] const PakEntry* Find(std::string_view name) const;
    /// Every entry name, in no particular order.
    [[nodiscard]] std::vector<std::string> ListEntries() const;

    [[nodiscard]] const std::string& Path() const { return m_path; }
    [[nodiscard]] const PakHeader& Header() const { return m_header; }
    [[nodiscard]] bool IsOpen() const { return m_opened; }
    [[nodiscard]] std::size_t EntryCount() const { return m_index.size(); }

private:
    struct StringHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };

    std::string m_path;
    PakHeader m_header;
    std::unordered_map<std::string, PakEntry, StringHash, std::equal_to<>> m_index;
    bool m_opened = false;
};

/// Reads one entry's bytes from the pak file at the path: one positioned read,
/// LZ4 decompression when the sizes differ, then the CRC-32 check. Nothing when
/// the file cannot be opened (no log); an entry cut short by the file's end,
/// a failed decompression ("LZ4 decompress failed for entry '{}'") or a CRC
/// mismatch is an error with its own log line and gives nothing.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> ReadPakEntry(const std::string& pakPath, const PakEntry& entry);

}  // namespace kavo::core
