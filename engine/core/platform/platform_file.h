#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavo::pal {

/// The whole file as bytes; nothing when it cannot be opened. An empty file
/// gives an empty, present string.
[[nodiscard]] std::optional<std::string> ReadFile(std::string_view path);

/// Writes the bytes as the whole file, creating missing parent directories.
/// The bytes go to a temporary file beside the target that is renamed into
/// place, so readers never see a half-written file.
[[nodiscard]] bool WriteFile(std::string_view path, std::string_view bytes);

/// True when the path exists and is a regular file.
[[nodiscard]] bool IsRegularFile(std::string_view path);

/// Creates the directory and its parents; true when no error occurred (an
/// existing directory is no error).
bool CreateDirectories(std::string_view path);

}  // namespace kavo::pal
