#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/audio/audio_result.h"

namespace kavo::audio {

/// An open sound file: the whole file, read through the virtual file system,
/// and a read cursor.
struct VfsSoundFile {
    std::vector<std::uint8_t> bytes;
    std::size_t cursor = 0;
};

/// Open modes (bit flags).
enum VfsOpenMode : std::uint32_t {
    kVfsOpenRead = 1,
    kVfsOpenWrite = 2,
};

/// Where a seek counts from.
enum class VfsSeekOrigin : int {
    Start = 0,
    Current = 1,
    End = 2,
};

/// The decoders' file system: eight operations over VFS::ReadFile, so sounds
/// load from loose files, paks and deltas alike. Read-only.
namespace vfs_file_bridge {

/// Reads the whole file. InvalidArgs for a null path or output, AccessDenied
/// for a write mode, DoesNotExist when the file system has no such file.
[[nodiscard]] AudioResult Open(const char* path, std::uint32_t mode, std::unique_ptr<VfsSoundFile>* out);
/// The same, for a wide-character path (converted to UTF-8).
[[nodiscard]] AudioResult OpenWide(const wchar_t* path, std::uint32_t mode, std::unique_ptr<VfsSoundFile>* out);
/// Frees the file and its bytes.
AudioResult Close(std::unique_ptr<VfsSoundFile>& file);
/// Copies up to `count` bytes and advances the cursor; AtEnd when nothing was
/// left although bytes were asked for.
[[nodiscard]] AudioResult Read(VfsSoundFile& file, void* destination, std::size_t count, std::size_t* bytesRead);
/// Always AccessDenied: nothing is written.
[[nodiscard]] AudioResult Write(VfsSoundFile& file, const void* source, std::size_t count, std::size_t* bytesWritten);
/// Moves the cursor; BadSeek when the new position would lie outside 0..size.
[[nodiscard]] AudioResult Seek(VfsSoundFile& file, std::int64_t offset, VfsSeekOrigin origin);
/// The cursor.
[[nodiscard]] AudioResult Tell(const VfsSoundFile& file, std::int64_t* cursor);
/// The file's size in bytes.
[[nodiscard]] AudioResult Info(const VfsSoundFile& file, std::uint64_t* sizeInBytes);

}  // namespace vfs_file_bridge
}  // namespace kavo::audio
