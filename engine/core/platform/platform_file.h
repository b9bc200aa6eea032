#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavo::pal {

/// The whole file as bytes; nothing when it cannot be opened. An empty file
/// gives an empty, present string.
[[nodiscard]] std::optional<std::string> ReadFile(std::string_view path);

/// Why a whole-file read was refused or failed.
enum class ReadStatus : std::uint8_t {
    Ok,
    Missing,     // no such file, or it cannot be opened
    Directory,   // a folder
    NotRegular,  // a pipe, a device, a socket (or a link when not followed)
    TooLarge,    // larger than the caller's limit
    ReadFailed,
};

/// A bounded whole-file read for files from outside: opened without blocking
/// (a named pipe never stalls the caller), refused unless it is a regular
/// file, and refused before reading when it is larger than `maxBytes`.
/// `noFollow` refuses a final symbolic link (files the engine owns).
struct BoundedRead {
    ReadStatus status = ReadStatus::Missing;
    std::string bytes;       // the whole file when status is Ok
    std::uint64_t size = 0;  // the file's size when it was measured

    [[nodiscard]] bool Ok() const { return status == ReadStatus::Ok; }
    /// A short reason for a log line: "not a regular file", "larger than N bytes", ...
    [[nodiscard]] std::string Reason(std::uint64_t maxBytes) const;
};
[[nodiscard]] BoundedRead ReadFileBounded(std::string_view path, std::uint64_t maxBytes, bool noFollow = false);

/// Writes the bytes as the whole file, creating missing parent directories.
/// The bytes go to a temporary file beside the target that is renamed into
/// place, so readers never see a half-written file. False when the target
/// exists and is not a regular file (a device, a link, a folder): such a
/// target is never replaced, and the refusal is logged.
[[nodiscard]] bool WriteFile(std::string_view path, std::string_view bytes);

/// How a file replacement ended.
enum class WriteStatus : std::uint8_t {
    Ok,
    OpenFailed,  // the temporary file could not be created (or parents made)
    NotRegular,  // the target exists and is not a regular file; left alone
    WriteFailed,
};

struct WriteResult {
    WriteStatus status = WriteStatus::Ok;
    const char* step = "";  // the failing call
    int error = 0;          // its errno

    [[nodiscard]] bool Ok() const { return status == WriteStatus::Ok; }
};

struct ReplaceOptions {
    bool createParents = false;  // make missing parent directories first
    bool sync = false;           // flush the file and its folder to the disk
    bool ownerOnly = false;      // the new file readable and writable by its owner only (0600)
};

/// The one way files are replaced: the bytes go to a new, exclusively
/// created temporary file beside the target ("<path>.tmp<pid>_<n>"; another
/// name is tried when one exists) that is renamed over the target, so a
/// crash, a kill or a full disk leaves either the old file or the new one.
/// A target that exists and is not a regular file is refused (logged) and
/// untouched. The first write into a folder in a process removes temporary
/// files there that a process no longer running left behind.
[[nodiscard]] WriteResult ReplaceFile(std::string_view path, std::string_view bytes, ReplaceOptions options = {});

/// True when the path exists and is a regular file.
[[nodiscard]] bool IsRegularFile(std::string_view path);

/// Creates the directory and its parents; true when no error occurred (an
/// existing directory is no error).
bool CreateDirectories(std::string_view path);

}  // namespace kavo::pal
