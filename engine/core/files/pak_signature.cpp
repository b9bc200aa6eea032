#include "engine/core/files/pak_signature.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <string>

#include "engine/core/files/pak_header.h"
#include "engine/core/hashing/sha256.h"

namespace kavo::core {
namespace {

// One descriptor for the whole check: the bytes hashed, the trailer read and
// the size they are measured against all belong to the same file, and a pipe
// or device named as a pak is refused before any read could block.
class PakFile {
public:
    explicit PakFile(const std::string& path) : m_fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}
    ~PakFile() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    PakFile(const PakFile&) = delete;
    PakFile& operator=(const PakFile&) = delete;

    // The size of a regular file; nothing for anything else.
    [[nodiscard]] bool RegularSize(std::uint64_t& size) const {
        struct stat info {};
        if (m_fd < 0 || ::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            return false;
        }
        size = static_cast<std::uint64_t>(info.st_size);
        return true;
    }

    // Exactly `size` bytes at `offset`, or false.
    [[nodiscard]] bool ReadAt(std::uint64_t offset, void* data, std::size_t size) const {
        auto* out = static_cast<std::uint8_t*>(data);
        while (size > 0) {
            const ssize_t got = ::pread(m_fd, out, size, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                return false;
            }
            out += got;
            offset += static_cast<std::uint64_t>(got);
            size -= static_cast<std::size_t>(got);
        }
        return true;
    }

private:
    int m_fd = -1;
};

}  // namespace

PakSignatureStatus VerifyPakSignature(std::string_view path) {
    const PakFile file{std::string(path)};
    std::uint64_t size = 0;
    std::uint8_t headerBytes[kPakHeaderSize];
    if (!file.RegularSize(size) || size < kPakHeaderSize || !file.ReadAt(0, headerBytes, sizeof headerBytes)) {
        return PakSignatureStatus::Unreadable;
    }
    const PakHeader header = DecodePakHeader(headerBytes);
    if (!HasPakMagic(header)) {
        return PakSignatureStatus::Unreadable;
    }
    if ((header.flags & kPakFlagSigned) == 0) {
        return PakSignatureStatus::Unsigned;
    }
    if (size < kPakTrailerSize) {
        return PakSignatureStatus::Mismatch;
    }
    const std::uint64_t body = size - kPakTrailerSize;
    Sha256Context context;
    std::uint8_t chunk[8192];
    for (std::uint64_t at = 0; at < body;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, body - at));
        if (!file.ReadAt(at, chunk, want)) {
            return PakSignatureStatus::Mismatch;  // shrank while being read
        }
        Sha256Update(context, chunk, want);
        at += want;
    }
    const Sha256Digest digest = Sha256Finish(context);
    std::uint8_t trailer[kPakTrailerSize];
    if (!file.ReadAt(body, trailer, sizeof trailer)) {
        return PakSignatureStatus::Mismatch;
    }
    return std::memcmp(trailer, digest.data(), sizeof trailer) == 0 ? PakSignatureStatus::Valid
                                                                    : PakSignatureStatus::Mismatch;
}

}  // namespace kavo::core
