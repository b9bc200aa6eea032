#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/core/platform/confined_folder.h"

namespace kavo::tools {

/// Makes `folder` the output of the cook or package run on this thread for
/// the object's lifetime: every write the importers make below it goes
/// through it, so no planted link turns a cook into a write elsewhere, and a
/// write outside it is refused. Runs do not nest.
class ScopedCookOutput {
public:
    explicit ScopedCookOutput(pal::ConfinedFolder& folder);
    ~ScopedCookOutput();
    ScopedCookOutput(const ScopedCookOutput&) = delete;
    ScopedCookOutput& operator=(const ScopedCookOutput&) = delete;
};

/// The output of the running cook, or null outside one.
[[nodiscard]] pal::ConfinedFolder* ActiveCookOutput();

/// Writes a cooked file with the mode: confined to the running cook's
/// output, or as the engine's file writer does outside a run. A refusal or
/// failure is logged in one line naming the path and the cause.
[[nodiscard]] bool WriteCookedFile(std::string_view path, std::string_view bytes, unsigned mode = 0644);

/// Copies a source file to the cooked path, streamed in chunks (memory stays
/// flat whatever the file's size), with the same confinement.
[[nodiscard]] bool CopyCookedFile(std::string_view source, std::string_view destination);

/// Removes a cooked file an earlier run left; a link or a folder in its place
/// is left alone. Missing is no error.
void RemoveCookedFile(std::string_view path);

/// True when a regular file (not a link) is at the cooked path.
[[nodiscard]] bool IsCookedRegularFile(std::string_view path);

/// The cause of the last cooked-file failure on this thread ("'out/sub' is a
/// link ..."), for callers that report it in their own words; empty when
/// none was recorded since the last call.
[[nodiscard]] std::string TakeCookedWriteProblem();

}  // namespace kavo::tools
