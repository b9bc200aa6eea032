/*
 * Loads a pak's index into memory and reads single entries on request. Open checks the header,
 * then the index bounds, then each entry, and fills the reader only when all of that has passed.
 * ReadPakEntry works from a path and a PakEntry alone: it opens the file again, repeats the range
 * check, reads or decompresses the bytes and compares their CRC-32. Both go through FileHandle for
 * file access and CheckEntryRange for the limits.
 */
#include "engine/core/files/pak_reader.h"

#include <fcntl.h>
#include <lz4.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "engine/core/byte_order.h"
#include "engine/core/files/content_path.h"
#include "engine/core/hashing/crc32.h"
#include "engine/core/log.h"

namespace kavo::core {
namespace {

// Smallest index entry: name length, empty name, three u64 and the CRC.
constexpr std::uint64_t kMinIndexEntrySize = 4 + 8 + 8 + 8 + 4;
// An LZ4 block never expands data by more than this factor.
constexpr std::uint64_t kLz4MaxRatio = 255;

// Owns one descriptor and closes it on every return path. A failed open leaves it negative, which
// the query methods report as not open, not a directory and no size. Copying is deleted because
// two owners would close the same descriptor.
class FileHandle {
public:
    // Non-blocking: a named pipe in place of a pak must not stall the opener.
    explicit FileHandle(const std::string& path) : m_fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}
    ~FileHandle() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    [[nodiscard]] bool IsOpen() const { return m_fd >= 0; }
    [[nodiscard]] bool IsDirectory() const {
        struct stat st {};
        return m_fd >= 0 && ::fstat(m_fd, &st) == 0 && S_ISDIR(st.st_mode);
    }

    // Size of a regular file; nothing for a directory or on error.
    [[nodiscard]] std::optional<std::uint64_t> RegularSize() const {
        // Asking the open descriptor rather than the path ties the size to the very file that is
        // read afterwards.
        struct stat st {};
        if (m_fd < 0 || ::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            return std::nullopt;
        }
        return static_cast<std::uint64_t>(st.st_size);
    }

    // True when exactly size bytes were read at the offset.
    [[nodiscard]] bool ReadAt(void* out, std::uint64_t size, std::uint64_t offset) const {
        // pread may return fewer bytes than asked, so the loop advances until the whole range is
        // in. A size of 0 succeeds without touching the file.
        auto* dst = static_cast<std::uint8_t*>(out);
        while (size > 0) {
            // One call asks for at most 1 GiB, so a 1.5 GiB range takes at least two.
            const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(size, 1u << 30));
            const ssize_t n = ::pread(m_fd, dst, chunk, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // Zero means the file ended before the range did, which counts as failure just like an
            // error.
            if (n <= 0) {
                return false;
            }
            dst += n;
            size -= static_cast<std::uint64_t>(n);
            offset += static_cast<std::uint64_t>(n);
        }
        return true;
    }

private:
    int m_fd;
};

// Scratch buffers reused per thread, so reading many entries allocates
// nothing but the returned bytes. They are kept on 2 MiB boundaries and asked
// to be backed by huge pages: the copy out of the page cache and the
// decompressor then stream through them without a TLB miss every 4 KiB.
class Scratch {
public:
    // The buffer only grows, and growing discards its old contents, so a pointer from an earlier
    // call may be stale after the next one. When allocation fails the capacity stays 0 and a later
    // call tries again.
    std::uint8_t* Get(std::size_t size) {
        if (m_capacity < size) {
            Release();
            // Rounds up to a multiple of 2 MiB, which works because that is a power of two: 3 MiB
            // becomes 4 MiB, and a later request for 3.5 MiB reuses it.
            const std::size_t capacity = (size + kHugePage - 1) & ~(kHugePage - 1);
            void* memory = nullptr;
            if (::posix_memalign(&memory, kHugePage, capacity) != 0) {
                return nullptr;
            }
            ::madvise(memory, capacity, MADV_HUGEPAGE);  // a hint: failure only costs speed
            m_buffer = static_cast<std::uint8_t*>(memory);
            m_capacity = capacity;
        }
        return m_buffer;
    }
    Scratch() = default;
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch() { Release(); }

private:
    static constexpr std::size_t kHugePage = std::size_t{2} << 20;
    void Release() {
        std::free(m_buffer);
        m_buffer = nullptr;
        m_capacity = 0;
    }
    std::uint8_t* m_buffer = nullptr;
    std::size_t m_capacity = 0;
};

std::uint8_t* CompressedScratch(std::size_t size) {
    // Each thread has its own buffer, freed when the thread ends. A second call on the same thread
    // can hand out the same memory, so one result must be finished with before the next is
    // requested.
    thread_local Scratch scratch;
    return scratch.Get(size);
}

// Checks one entry's sizes against the entry area [header end, index offset)
// and the LZ4 limits; the reason on failure, else null.
const char* CheckEntryRange(const PakEntry& entry, std::uint64_t areaEnd) {
    // Subtracting instead of adding offset and size keeps huge values from wrapping. With the area
    // ending at 1000, an entry at 900 may hold 100 bytes but not 101.
    if (entry.offset < kPakHeaderSize || entry.offset > areaEnd || entry.storedSize > areaEnd - entry.offset) {
        return "entry bytes outside the entry area";
    }
    // Equal sizes mean the bytes are stored as they are, so the LZ4 limits do not apply.
    if (entry.storedSize != entry.uncompressedSize) {
        // The stored size is capped before it is multiplied, so the product fits in 64 bits. Ten
        // stored bytes may claim at most 2550 unpacked. The caps also let ReadPakEntry cast both
        // sizes to int.
        if (entry.storedSize == 0 || entry.storedSize > kPakMaxEntrySize || entry.uncompressedSize > kPakMaxEntrySize ||
            entry.uncompressedSize > entry.storedSize * kLz4MaxRatio) {
            return "compressed entry sizes out of range";
        }
    }
    return nullptr;
}

}  // namespace

bool PakReader::Open(std::string_view path) {
    // The old state goes first, so a failed Open leaves an empty, closed reader rather than the
    // previous pak.
    m_index.clear();
    m_opened = false;
    m_header = PakHeader{};
    m_path.clear();

    const std::string pathText(path);
    const FileHandle file(pathText);
    const std::optional<std::uint64_t> fileSize = file.RegularSize();
    if (!fileSize) {
        // A missing file or a directory returns without a log line.
        if (file.IsOpen() && !file.IsDirectory()) {
            // A pipe or a device where a pak should be.
            Log(LogLevel::Error, "Asset", "Invalid pak file: {} (not a regular file)", pathText);
        }
        return false;
    }
    std::uint8_t headerBytes[kPakHeaderSize];
    if (*fileSize < kPakHeaderSize || !file.ReadAt(headerBytes, kPakHeaderSize, 0)) {
        Log(LogLevel::Error, "Asset", "Invalid pak file: {}", pathText);
        return false;
    }
    const PakHeader header = DecodePakHeader(headerBytes);
    if (!HasPakMagic(header) || header.version != kPakVersion) {
        Log(LogLevel::Error, "Asset", "Invalid pak file: {}", pathText);
        return false;
    }

    // Every count, size and offset is checked against the file in 64-bit
    // arithmetic before anything is allocated or read.
    const std::uint64_t indexOffset = header.indexOffset;
    const std::uint64_t indexSize = header.indexSize;
    // The second test guards the subtraction in the third. In a 1000-byte file, an index at 900
    // may be at most 100 bytes long.
    if (indexOffset < kPakHeaderSize || indexOffset > *fileSize || indexSize > *fileSize - indexOffset) {
        Log(LogLevel::Error, "Asset", "Corrupt pak index: {} ({})", pathText, "index outside the file");
        return false;
    }
    // An entry takes at least 32 bytes, so a 320-byte index can list no more than 10.
    if (header.entryCount > indexSize / kMinIndexEntrySize) {
        Log(LogLevel::Error, "Asset", "Corrupt pak index: {} ({})", pathText, "entry count larger than the index");
        return false;
    }
    std::vector<std::uint8_t> index(static_cast<std::size_t>(indexSize));
    if (!file.ReadAt(index.data(), indexSize, indexOffset)) {
        Log(LogLevel::Error, "Asset", "Corrupt pak index: {} ({})", pathText, "index cut short");
        return false;
    }

    // Entries gather in a local map, so an error halfway through leaves none of them in the
    // reader.
    std::unordered_map<std::string, PakEntry, StringHash, std::equal_to<>> entries;
    std::size_t refused = 0;
    std::size_t cursor = 0;
    for (std::uint32_t i = 0; i < header.entryCount; ++i) {
        const char* problem = nullptr;
        PakEntry entry;
        // The cursor never passes the end of the index, so this difference cannot wrap.
        if (index.size() - cursor < 4) {
            problem = "index cut short";
        } else {
            const std::uint32_t nameLength = LoadLE32(index.data() + cursor);
            cursor += 4;
            // After the name come 28 fixed bytes: three 64-bit values and the CRC. With 40 bytes
            // left, a 12-byte name just fits and a 13-byte one does not.
            if (nameLength > index.size() - cursor || index.size() - cursor - nameLength < kMinIndexEntrySize - 4) {
                problem = "index cut short";
            } else {
                entry.name.assign(reinterpret_cast<const char*>(index.data() + cursor), nameLength);
                cursor += nameLength;
                entry.offset = LoadLE64(index.data() + cursor);
                entry.storedSize = LoadLE64(index.data() + cursor + 8);
                entry.uncompressedSize = LoadLE64(index.data() + cursor + 16);
                entry.crc32 = LoadLE32(index.data() + cursor + 24);
                cursor += kMinIndexEntrySize - 4;
                // The index offset is the limit here, so an entry cannot overlap the index.
                problem = CheckEntryRange(entry, indexOffset);
            }
        }
        if (problem != nullptr) {
            Log(LogLevel::Error, "Asset", "Corrupt pak index: {} ({})", pathText, problem);
            return false;
        }
        // The cursor is already past this entry, so skipping it leaves the next one aligned. Its
        // range was checked before its name, so a bad range still fails the whole pak.
        if (!IsSafeContentPath(entry.name)) {
            ++refused;
            continue;
        }
        // The key needs its own copy, because moving the entry takes its name along.
        std::string key = entry.name;
        entries.insert_or_assign(std::move(key), std::move(entry));  // a repeated name keeps the later entry
    }
    if (refused > 0) {
        Log(LogLevel::Warning, "Asset", "Pak '{}': left out {} entries with absolute or escaping names", pathText,
            refused);
    }

    m_header = header;
    m_index = std::move(entries);
    m_path = pathText;
    m_opened = true;
    Log(LogLevel::Info, "Asset", "Pak file opened: {} ({} entries)", m_path, m_index.size());
    return true;
}

bool PakReader::Contains(std::string_view name) const {
    // The transparent hash and comparison look the view up directly, without building a
    // std::string.
    return m_index.find(name) != m_index.end();
}

const PakEntry* PakReader::Find(std::string_view name) const {
    const auto it = m_index.find(name);
    // The pointer refers into m_index and is invalid after the next Open or once the reader is
    // destroyed.
    return it == m_index.end() ? nullptr : &it->second;
}

std::vector<std::string> PakReader::ListEntries() const {
    std::vector<std::string> names;
    names.reserve(m_index.size());
    for (const auto& [name, entry] : m_index) {
        names.push_back(name);
    }
    return names;
}

std::optional<std::vector<std::uint8_t>> ReadPakEntry(const std::string& pakPath, const PakEntry& entry) {
    const FileHandle file(pakPath);
    const std::optional<std::uint64_t> fileSize = file.RegularSize();
    if (!fileSize) {
        return std::nullopt;
    }
    // The file may have changed since its index was loaded, so the range is checked again. The
    // header is not read here, so the limit is the file's size rather than the index offset.
    if (CheckEntryRange(entry, *fileSize) != nullptr) {
        Log(LogLevel::Error, "Asset", "Pak entry '{}' lies outside {}", entry.name, pakPath);
        return std::nullopt;
    }

    std::vector<std::uint8_t> out;
    // Stored bytes go straight into the result and need no scratch buffer.
    if (entry.storedSize == entry.uncompressedSize) {
        out.resize(static_cast<std::size_t>(entry.storedSize));
        if (!file.ReadAt(out.data(), entry.storedSize, entry.offset)) {
            Log(LogLevel::Error, "Asset", "Pak entry '{}' is cut short in {}", entry.name, pakPath);
            return std::nullopt;
        }
    } else {
        std::uint8_t* compressed = CompressedScratch(static_cast<std::size_t>(entry.storedSize));
        if (compressed == nullptr) {
            Log(LogLevel::Error, "Asset", "Out of memory reading pak entry '{}'", entry.name);
            return std::nullopt;
        }
        if (!file.ReadAt(compressed, entry.storedSize, entry.offset)) {
            Log(LogLevel::Error, "Asset", "Pak entry '{}' is cut short in {}", entry.name, pakPath);
            return std::nullopt;
        }
        out.resize(static_cast<std::size_t>(entry.uncompressedSize));
        const int produced =
            LZ4_decompress_safe(reinterpret_cast<const char*>(compressed), reinterpret_cast<char*>(out.data()),
                                static_cast<int>(entry.storedSize), static_cast<int>(entry.uncompressedSize));
        // A negative result means malformed data. A short one is refused too, since the rest of
        // the buffer would hold only the zeros from resize.
        if (produced < 0 || static_cast<std::uint64_t>(produced) != entry.uncompressedSize) {
            Log(LogLevel::Error, "Asset", "LZ4 decompress failed for entry '{}'", entry.name);
            return std::nullopt;
        }
    }
    // Both paths end here, because the CRC covers the unpacked bytes however they were stored.
    if (Crc32(out.data(), out.size()) != entry.crc32) {
        Log(LogLevel::Error, "Asset", "CRC-32 mismatch for pak entry '{}' in {}", entry.name, pakPath);
        return std::nullopt;
    }
    return out;
}

}  // namespace kavo::core
