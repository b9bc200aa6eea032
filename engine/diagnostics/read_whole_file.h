#pragma once

#include <cstdint>
#include <string>

namespace kavo::diagnostics {

/// Largest file `ReadWholeFile` reads (a crash report is far smaller).
inline constexpr std::uint64_t kMaxWholeFileBytes = 256ull * 1024 * 1024;

/// The file's bytes; empty when the path is empty or the file is missing,
/// empty, unreadable, larger than kMaxWholeFileBytes, or not a regular file.
/// A symbolic link is not followed (refused): the files it reads are the
/// engine's own under Saved. The cases are not told apart.
[[nodiscard]] std::string ReadWholeFile(const std::string& path);

}  // namespace kavo::diagnostics
