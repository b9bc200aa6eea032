#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/scripting/script_host.h"

namespace kavo::app {

/// Largest values file read or written, in bytes: the file is meant for a
/// handful of numbers, and anything larger is left alone rather than read
/// whole, so nothing larger is ever written either.
inline constexpr std::uint64_t kMaxScriptValuesBytes = scripting::kMaxSavedNumbersBytes;

/// The deepest nesting of arrays and objects a values file may hold; a
/// deeper file is treated as one that is not JSON (kept, never replaced).
inline constexpr int kMaxScriptValuesDepth = 128;

/// How long a save waits for another process's save into the same file
/// (through "<file>.lock") before it is refused as "lock busy": saves run on
/// the main thread, and each holds the lock only for one read and write.
inline constexpr std::chrono::milliseconds kScriptValuesLockWait{200};

/// How SaveScriptNumber ended.
enum class SaveNumberResult : std::uint8_t {
    Saved,
    TooLarge,    // the file would grow past kMaxScriptValuesBytes: nothing replaced
    NotWritten,  // an unreadable file left alone, a folder or lock that could not be made, or the write failed
    LockBusy,    // another process held the file's lock for the whole kScriptValuesLockWait
    BadKey,      // the key is not UTF-8 text, which a JSON key must be
    Unparsable,  // the file is not a JSON object (or nests past kMaxScriptValuesDepth): kept as it is
};

/// True when the name can stand as one folder under another: not empty, not
/// "." or "..", and without '/', '\\' or a NUL byte.
[[nodiscard]] bool IsPlainFolderName(std::string_view name);

/// "<savedDir>/<project>/script_values.json", with "Saved" for an empty
/// Saved directory and no project folder while no project is open. Nothing
/// when an open project's name is not a plain folder name.
[[nodiscard]] std::optional<std::string> MakeScriptValuesPath(const std::string& savedDir, bool projectOpen,
                                                              const std::string& projectName);

/// Sets the key to the value, as a floating-point number, in the file:
/// under the file's lock ("<path>.lock", waited for up to
/// kScriptValuesLockWait), reads the file, sets the key and writes the whole
/// object back (two-space indentation, keys in byte order, no final line
/// feed) through a temporary file renamed into place, so two processes
/// saving into one file lose none of each other's values. Missing folders
/// are made private to the user (0700) and the file is written 0600. A file
/// that exists but cannot be read (not a regular file, too large) or cannot
/// be parsed as a JSON object is kept as it is and the value is refused; so
/// is a value whose file would be larger than the reader takes (TooLarge)
/// and a key that is not UTF-8. Anything but Saved comes with its reason, a
/// few words for the script's error, in `why` when given. Logs nothing.
[[nodiscard]] SaveNumberResult SaveScriptNumber(const std::string& path, const std::string& key, double value,
                                                std::string* why = nullptr);

/// The number stored under the key (integers of either sign and floating
/// point alike); nothing for a missing or unreadable file, a file that is not
/// a JSON object (or nests too deep), a missing key or a member that is not a
/// number. For a file that is there but cannot be read or taken apart,
/// `why` (when given) says so; it is left alone otherwise.
[[nodiscard]] std::optional<double> LoadScriptNumber(const std::string& path, const std::string& key,
                                                     std::string* why = nullptr);

}  // namespace kavo::app
