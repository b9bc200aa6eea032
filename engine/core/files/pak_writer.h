#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavo::core {

/// Builds a KPAK archive: header, entry bytes, index and (when signing) a
/// SHA-256 trailer over everything before it.
class PakWriter {
public:
    /// One input: bytes come from the source file when sourcePath is not
    /// empty, else from the in-memory bytes.
    struct InputEntry {
        std::string archiveName;
        std::string sourcePath;
        std::vector<std::uint8_t> bytes;
    };

    /// Adds a file read from disk at Write time, stored under archiveName.
    void AddFile(std::string_view sourcePath, std::string_view archiveName);
    /// Adds bytes held in memory, stored under archiveName.
    void AddBytes(std::string_view archiveName, std::vector<std::uint8_t> bytes);

    /// LZ4 per entry, kept only when it saves bytes (on by default).
    void SetCompress(bool compress) { m_compress = compress; }
    /// Appends the SHA-256 trailer (on by default).
    void SetSign(bool sign) { m_sign = sign; }

    /// Writes the pak; logs "Pak file written: {} ({} entries{})". Missing
    /// sources are skipped with a warning. False when the output cannot be
    /// opened or written, when the pak outgrows the format's 32-bit index
    /// offset, or when signing fails.
    [[nodiscard]] bool Write(std::string_view outputPath) const;

    [[nodiscard]] const std::vector<InputEntry>& Entries() const { return m_entries; }

private:
    std::vector<InputEntry> m_entries;
    bool m_compress = true;
    bool m_sign = true;
};

}  // namespace kavo::core
