#pragma once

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

/// How SaveScriptNumber ended.
enum class SaveNumberResult : std::uint8_t {
    Saved,
    TooLarge,    // the file would grow past kMaxScriptValuesBytes: nothing replaced
    NotWritten,  // unreadable file left alone, or the write failed
};

/// True when the name can stand as one folder under another: not empty, not
/// "." or "..", and without '/', '\\' or a NUL byte.
[[nodiscard]] bool IsPlainFolderName(std::string_view name);

/// "<savedDir>/<project>/script_values.json", with "Saved" for an empty
/// Saved directory and no project folder while no project is open. Nothing
/// when an open project's name is not a plain folder name.
[[nodiscard]] std::optional<std::string> MakeScriptValuesPath(const std::string& savedDir, bool projectOpen,
                                                              const std::string& projectName);

/// Reads the file, sets the key to the value as a floating-point number and
/// writes the whole object back (two-space indentation, keys in byte order,
/// no final line feed) through a temporary file renamed into place, making
/// missing folders. A file that is not JSON, or whose top level is not an
/// object, is replaced by an object holding only the new key. A file that
/// exists but cannot be read (not a regular file, too large) is left as it
/// is and the value is dropped; so is a value whose file would be larger than
/// the reader takes (TooLarge). Failures log nothing.
[[nodiscard]] SaveNumberResult SaveScriptNumber(const std::string& path, const std::string& key, double value);

/// The number stored under the key (integers of either sign and floating
/// point alike); nothing for a missing or unreadable file, a file that is not
/// a JSON object, a missing key or a member that is not a number.
[[nodiscard]] std::optional<double> LoadScriptNumber(const std::string& path, const std::string& key);

}  // namespace kavo::app
