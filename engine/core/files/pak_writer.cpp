/*
 * Queues inputs and, on Write, lays them out as a header, the entry bytes back to back, then an
 * index. The header goes out twice because the entry count, flags and index position are known
 * only after the last entry. Inputs are handled one at a time in the order they were added: each
 * is read, optionally compressed, written and recorded in an index buffer held in memory. Signing
 * is a separate pass over the closed file, so everything the digest covers must be final before it
 * starts.
 */
#include "engine/core/files/pak_writer.h"

#include <lz4.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "engine/core/byte_order.h"
#include "engine/core/files/content_path.h"
#include "engine/core/hashing/crc32.h"
#include "engine/core/log.h"
#include "engine/core/files/pak_header.h"
#include "engine/core/files/pak_reader.h"
#include "engine/core/platform/platform_file.h"
#include "engine/core/hashing/sha256.h"

namespace kavo::core {
namespace {

using FilePtr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// An empty vector may hand out a null data pointer, so zero bytes count as written without calling
// fwrite.
bool WriteBytes(std::FILE* file, const void* data, std::size_t size) {
    return size == 0 || std::fwrite(data, 1, size, file) == size;
}

// Grows the buffer by one record: a 4-byte name length, the name, then 28 bytes made of three
// 64-bit fields and the checksum. A 7-byte name therefore takes 4 + 7 + 28 = 39 bytes.
void AppendIndexEntry(std::vector<std::uint8_t>& index, const PakEntry& entry) {
    const std::size_t at = index.size();
    index.resize(at + 4 + entry.name.size() + 28);
    std::uint8_t* p = index.data() + at;
    StoreLE32(p, static_cast<std::uint32_t>(entry.name.size()));
    std::copy(entry.name.begin(), entry.name.end(), p + 4);
    p += 4 + entry.name.size();
    StoreLE64(p, entry.offset);
    StoreLE64(p + 8, entry.storedSize);
    StoreLE64(p + 16, entry.uncompressedSize);
    StoreLE32(p + 24, entry.crc32);
}

}  // namespace

void PakWriter::AddFile(std::string_view sourcePath, std::string_view archiveName) {
    m_entries.push_back({std::string(archiveName), std::string(sourcePath), {}});
}

void PakWriter::AddBytes(std::string_view archiveName, std::vector<std::uint8_t> bytes) {
    m_entries.push_back({std::string(archiveName), std::string(), std::move(bytes)});
}

// Can be called again with another path, since the queued inputs are only read. An existing file
// at the path is emptied before any input is looked at.
bool PakWriter::Write(std::string_view outputPath) const {
    const std::string path(outputPath);
    FilePtr file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) {
        Log(LogLevel::Error, "Asset", "Failed to open pak file for writing: {}", path);
        return false;
    }
    const auto fail = [&](const char* what) {
        Log(LogLevel::Error, "Asset", "Failed to write pak file: {} ({})", path, what);
        return false;
    };

    // Holds the place of the final header so that entry bytes land at their real offsets. With
    // five inputs and one skipped, this copy says 5 and the rewritten one says 4.
    PakHeader header;
    header.entryCount = static_cast<std::uint32_t>(m_entries.size());
    std::uint8_t headerBytes[kPakHeaderSize];
    EncodePakHeader(header, headerBytes);
    if (!WriteBytes(file.get(), headerBytes, sizeof headerBytes)) {
        return fail("header");
    }

    std::vector<std::uint8_t> index;
    std::uint32_t written = 0;
    // Absolute file offset of the next entry; it moves by stored size, not by original size.
    std::uint64_t position = kPakHeaderSize;
    std::vector<char> compressed;
    for (const InputEntry& input : m_entries) {
        // A name the reader would refuse (absolute, or climbing out of the
        // archive) is never written.
        if (!IsSafeContentPath(input.archiveName)) {
            Log(LogLevel::Warning, "Asset", "Skipping unsafe archive name: {}", input.archiveName);
            continue;
        }
        // Declared outside the branch below because data points into it until the entry has been
        // written.
        std::optional<std::string> fileBytes;
        const std::uint8_t* data = input.bytes.data();
        std::size_t size = input.bytes.size();
        if (!input.sourcePath.empty()) {
            // An entry the reader would refuse is never written, and its
            // file is not read into memory to find that out.
            pal::BoundedRead read = pal::ReadFileBounded(input.sourcePath, kPakMaxEntrySize);
            // An oversized source ends the whole write, whereas an unreadable one only drops its
            // own entry.
            if (read.status == pal::ReadStatus::TooLarge) {
                Log(LogLevel::Error, "Asset", "Pak entry '{}' is {} bytes, more than the {} one entry may hold",
                    input.archiveName, read.size, kPakMaxEntrySize);
                return false;
            }
            if (read.Ok()) {
                fileBytes = std::move(read.bytes);
            }
            // Reached for every read status other than success and too large, not just for an
            // absent file.
            if (!fileBytes) {
                Log(LogLevel::Warning, "Asset", "Skipping missing file: {}", input.sourcePath);
                continue;
            }
            data = reinterpret_cast<const std::uint8_t*>(fileBytes->data());
            size = fileBytes->size();
        }

        PakEntry entry;
        entry.name = input.archiveName;
        entry.offset = position;
        entry.uncompressedSize = size;
        // Taken over the original bytes before compression, so the value is the same whether or
        // not the entry ends up compressed.
        entry.crc32 = Crc32(data, size);
        const void* stored = data;
        std::size_t storedSize = size;
        // LZ4 takes its sizes as int, hence the upper limit before the casts. Empty entries stay
        // raw.
        if (m_compress && size > 0 && size <= kPakMaxEntrySize) {
            const int bound = LZ4_compressBound(static_cast<int>(size));
            compressed.resize(static_cast<std::size_t>(bound));
            const int result = LZ4_compress_default(reinterpret_cast<const char*>(data), compressed.data(),
                                                    static_cast<int>(size), bound);
            // LZ4 returns 0 on failure, which falls back to the raw bytes. A result equal to the
            // input is dropped too, so a compressed entry always has a stored size below its
            // uncompressed size: 1000 bytes packed to 1000 are stored raw.
            if (result >= 1 && static_cast<std::size_t>(result) < size) {
                stored = compressed.data();
                storedSize = static_cast<std::size_t>(result);
                // The flag describes the pak as a whole: one compressed entry sets it, and others
                // may still be raw.
                header.flags |= kPakFlagCompressed;
            }
        }
        entry.storedSize = storedSize;
        if (!WriteBytes(file.get(), stored, storedSize)) {
            return fail("entry bytes");
        }
        position += storedSize;
        AppendIndexEntry(index, entry);
        ++written;
    }

    // The header stores the index offset and size in 32 bits.
    if (position > UINT32_MAX || index.size() > UINT32_MAX) {
        Log(LogLevel::Error, "Asset", "Pak file too large for its 32-bit index offset: {}", path);
        return false;
    }
    // The index follows the last entry directly, so the running position is its offset.
    header.indexOffset = static_cast<std::uint32_t>(position);
    header.indexSize = static_cast<std::uint32_t>(index.size());
    header.entryCount = written;
    // Set before the header is rewritten, because the digest covers the header and its flags.
    if (m_sign) {
        header.flags |= kPakFlagSigned;
    }
    if (!WriteBytes(file.get(), index.data(), index.size())) {
        return fail("index");
    }
    EncodePakHeader(header, headerBytes);
    if (std::fseek(file.get(), 0, SEEK_SET) != 0 || !WriteBytes(file.get(), headerBytes, sizeof headerBytes)) {
        return fail("header");
    }
    // The last buffered bytes may reach the disk only here, so the result is checked, and the file
    // must be closed before its size is taken and its body hashed. Releasing first keeps the smart
    // pointer from closing it again.
    if (std::fclose(file.release()) != 0) {
        return fail("close");
    }

    if (m_sign) {
        std::error_code ec;
        // Measured before the trailer is appended, so the digest covers exactly the header,
        // entries and index.
        const std::uintmax_t size = std::filesystem::file_size(path, ec);
        Sha256Digest digest{};
        if (ec || !Sha256File(path, size, digest)) {
            Log(LogLevel::Error, "Asset", "Checksum: failed to hash pak body: {}", path);
            return false;
        }
        // Append mode leaves the hashed bytes as they are and puts the digest at the very end.
        FilePtr append(std::fopen(path.c_str(), "ab"), &std::fclose);
        if (!append) {
            Log(LogLevel::Error, "Asset", "Checksum: failed to append the SHA-256 trailer to {}", path);
            return false;
        }
        const bool ok = WriteBytes(append.get(), digest.data(), digest.size());
        // The close comes first in the condition so that it runs even after a failed write.
        if (std::fclose(append.release()) != 0 || !ok) {
            Log(LogLevel::Error, "Asset", "Checksum: failed to append the SHA-256 trailer to {}", path);
            return false;
        }
    }

    Log(LogLevel::Info, "Asset", "Pak file written: {} ({} entries{})", path, written, m_sign ? ", with checksum" : "");
    return true;
}

}  // namespace kavo::core
