/*
 * Serves sound files from memory: Open pulls the whole file through the VFS into a byte vector,
 * and the other calls work on that vector and its cursor. Read and Seek keep the cursor within
 * 0..size, which Read relies on when it computes what is left. OpenWide only converts the path and
 * hands over to Open. Writing is refused both at opening and in Write.
 */
#include "engine/audio/private/vfs_file_bridge.h"

#include <cstring>
#include <string>

#include "engine/core/files/vfs.h"

namespace kavo::audio::vfs_file_bridge {

namespace {

// Wide characters are UTF-32 code points here; invalid ones become U+FFFD.
std::string ToUtf8(const wchar_t* text) {
    std::string out;
    for (; *text != L'\0'; ++text) {
        auto cp = static_cast<std::uint32_t>(*text);
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            // The replacement then takes the three-byte branch and comes out as EF BF BD.
            cp = 0xFFFD;
        }
        // The lead byte holds the top bits and each following byte six more. U+00E9 becomes C3 A9,
        // U+20AC becomes E2 82 AC and U+1F600 becomes F0 9F 98 80.
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

}  // namespace

AudioResult Open(const char* path, std::uint32_t mode, std::unique_ptr<VfsSoundFile>* out) {
    if (path == nullptr || out == nullptr) {
        return AudioResult::InvalidArgs;
    }
    // Tested as a bit, so read and write combined (3) is refused too.
    if ((mode & kVfsOpenWrite) != 0) {
        return AudioResult::AccessDenied;
    }
    auto bytes = core::VFS::Get().ReadFile(path);
    // Whatever made the read fail, the caller sees DoesNotExist, and the output stays untouched.
    if (!bytes) {
        return AudioResult::DoesNotExist;
    }
    auto file = std::make_unique<VfsSoundFile>();
    file->bytes = std::move(*bytes);
    *out = std::move(file);
    return AudioResult::Success;
}

AudioResult OpenWide(const wchar_t* path, std::uint32_t mode, std::unique_ptr<VfsSoundFile>* out) {
    if (path == nullptr) {
        return AudioResult::InvalidArgs;
    }
    const std::string utf8 = ToUtf8(path);
    return Open(utf8.c_str(), mode, out);
}

AudioResult Close(std::unique_ptr<VfsSoundFile>& file) {
    file.reset();
    return AudioResult::Success;
}

AudioResult Read(VfsSoundFile& file, void* destination, std::size_t count, std::size_t* bytesRead) {
    if (destination == nullptr && count > 0) {
        return AudioResult::InvalidArgs;
    }
    // Cannot wrap below zero as long as the cursor is at most the size.
    const std::size_t left = file.bytes.size() - file.cursor;
    const std::size_t n = count < left ? count : left;
    if (n > 0) {
        std::memcpy(destination, file.bytes.data() + file.cursor, n);
        file.cursor += n;
    }
    if (bytesRead != nullptr) {
        *bytesRead = n;
    }
    // A partial read still succeeds. With 2 bytes left, asking for 4 copies 2 and returns Success;
    // only the next call returns AtEnd. Asking for 0 bytes succeeds even at the end.
    return n == 0 && count > 0 ? AudioResult::AtEnd : AudioResult::Success;
}

AudioResult Write(VfsSoundFile& /*file*/, const void* /*source*/, std::size_t /*count*/, std::size_t* bytesWritten) {
    if (bytesWritten != nullptr) {
        *bytesWritten = 0;
    }
    return AudioResult::AccessDenied;
}

AudioResult Seek(VfsSoundFile& file, std::int64_t offset, VfsSeekOrigin origin) {
    const auto size = static_cast<std::int64_t>(file.bytes.size());
    std::int64_t base = 0;
    switch (origin) {
        case VfsSeekOrigin::Start: base = 0; break;
        case VfsSeekOrigin::Current: base = static_cast<std::int64_t>(file.cursor); break;
        case VfsSeekOrigin::End: base = size; break;
        // An enum class can hold a value outside its enumerators after a cast from int.
        default: return AudioResult::InvalidArgs;
    }
    // Compared before adding, so no offset can overflow the sum.
    if (offset < -base || offset > size - base) {
        return AudioResult::BadSeek;
    }
    // The sum is now within 0..size, so the cast to unsigned is exact. Landing on size itself is
    // allowed: in a 100-byte file, End accepts offsets from -100 to 0.
    file.cursor = static_cast<std::size_t>(base + offset);
    return AudioResult::Success;
}

AudioResult Tell(const VfsSoundFile& file, std::int64_t* cursor) {
    if (cursor == nullptr) {
        return AudioResult::InvalidArgs;
    }
    *cursor = static_cast<std::int64_t>(file.cursor);
    return AudioResult::Success;
}

AudioResult Info(const VfsSoundFile& file, std::uint64_t* sizeInBytes) {
    if (sizeInBytes == nullptr) {
        return AudioResult::InvalidArgs;
    }
    *sizeInBytes = file.bytes.size();
    return AudioResult::Success;
}

}  // namespace kavo::audio::vfs_file_bridge
