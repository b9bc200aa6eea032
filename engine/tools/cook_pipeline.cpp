/*
 * Cooks a source directory into a mirrored output directory and counts what happened to each
 * entry. CookDirectory first rejects a source that is no directory and an output that would
 * overwrite it, then opens the output as a confined folder and makes it the active cook output.
 * WalkSourceTree then drives the work through the visitor's callbacks, which import files and
 * update the shared result. The early returns each set their own flag in the result, which
 * CookResult::Succeeded reads together with the counts.
 */
#include "engine/tools/cook_pipeline.h"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "engine/core/log.h"
#include "engine/core/platform/confined_folder.h"
#include "engine/core/stop_request.h"
#include "engine/core/platform/platform_time.h"
#include "engine/tools/asset_type.h"
#include "engine/tools/cook_output.h"
#include "engine/tools/importer_registry.h"
#include "engine/tools/source_walk.h"

namespace kavo::tools {

namespace fs = std::filesystem;
using core::Log;
using core::LogLevel;

std::string_view CookTargetPlatformName(CookTargetPlatform platform) {
    return platform == CookTargetPlatform::macOS ? "macOS" : "Windows";
}

void CookPipeline::SetTargetPlatform(CookTargetPlatform platform) {
    m_platform = platform;
    Log(LogLevel::Info, "Asset", "CookPipeline: target platform set to {}", CookTargetPlatformName(platform));
}

CookResult CookPipeline::CookDirectory(std::string_view source, std::string_view output) const {
    const double start = pal::GetTimeSeconds();
    CookResult result;

    const fs::path sourcePath{std::string(source)};
    std::error_code ec;
    // With the error code overload a missing or unreadable source gives false here instead of an
    // exception.
    if (!fs::is_directory(sourcePath, ec)) {
        Log(LogLevel::Error, "Asset", "CookDirectory: source is not a directory: '{}'", source);
        result.sourceIsDirectory = false;
        return result;
    }
    Log(LogLevel::Info, "Asset", "CookDirectory: cooking '{}' -> '{}' (platform={})", source, output,
        CookTargetPlatformName(m_platform));

    const fs::path outputPath{std::string(output)};
    // Canonical forms for the containment checks: the output tree must not
    // be the source or hold it (cooking would rewrite the sources), must not
    // be cooked into itself, and links must not lead the walk outside.
    const fs::path sourceRoot = fs::weakly_canonical(sourcePath, ec);
    // The weak form accepts a path whose last parts do not exist yet, as with an output folder
    // made by the first cook.
    const fs::path outputRoot = fs::weakly_canonical(outputPath, ec);
    // Asks whether the source lies in the output, not the reverse. Source "/game/assets" with
    // output "/game" is refused; output "/game/assets/cooked" passes, and the walk is given
    // outputRoot to leave it out.
    if (IsWithinTree(sourceRoot, outputRoot)) {
        Log(LogLevel::Error, "Asset", "CookDirectory: refused: output '{}' is the source '{}' or holds it", output,
            source);
        result.outputRefused = true;
        return result;
    }
    pal::ConfinedFolder outputFolder;
    if (const pal::ConfinedResult opened = outputFolder.Open(output); !opened) {
        Log(LogLevel::Error, "Asset", "CookDirectory: output unusable: {}", opened.reason);
        result.outputUnusable = true;
        return result;
    }
    // Declared after outputFolder, so it is destroyed first and the global pointer is cleared
    // while the folder still exists. It must be in place before the walk, since the cooked-file
    // functions look it up there.
    const ScopedCookOutput confined(outputFolder);

    const ImporterRegistry defaults = MakeDefaultImporterRegistry();

    SourceWalkVisitor visitor;
    visitor.file = [&](const fs::path& path, const fs::path& relative) {
        const std::string entryPath = path.string();
        const fs::path destination = outputPath / relative;
        // The importer's write makes the folders on the way, confined.

        const AssetType type = AssetTypeFromPath(entryPath);
        // Files of Unknown type, which include source formats such as .png, are passed on as well.
        // When the import fails, taking the refusal tells a file turned down by rule from one that
        // broke, and each file adds to exactly one of the three counts.
        if (ImportAsset(defaults, entryPath, destination.string(), type)) {
            ++result.cooked;
        } else if (const std::optional<std::string> refusal = TakeImportRefusal()) {
            ++result.refused;
            Log(LogLevel::Warning, "Asset", "CookDirectory: refused '{}': {}", entryPath, *refusal);
        } else {
            ++result.failed;
            Log(LogLevel::Warning, "Asset", "CookDirectory: failed to cook '{}'", entryPath);
        }
    };
    // Skipped entries are counted and logged but do not make Succeeded() false.
    visitor.skipped = [&result](const fs::path& path, const char* reason) {
        ++result.skipped;
        Log(LogLevel::Warning, "Asset", "CookDirectory: skipping '{}': {}", path.string(), reason);
    };
    // Logs without counting, because the number of unreadable folders comes from the walk's return
    // value.
    visitor.unreadableFolder = [](const fs::path& folder, const std::error_code& error) {
        Log(LogLevel::Error, "Asset", "CookDirectory: cannot read folder '{}': {}", folder.string(), error.message());
    };
    visitor.outsideLink = [&result](const fs::path& path) {
        ++result.skipped;
        Log(LogLevel::Warning, "Asset", "CookDirectory: skipping '{}': link leads outside the source tree",
            path.string());
    };
    // The callbacks hold references to locals of this function, so the walk has to finish before
    // it returns.
    result.walkErrors = WalkSourceTree(sourcePath, outputRoot, visitor);
    result.stopped = core::IsStopRequested();

    // Measured from the top of the function, so it includes opening the output and building the
    // registry. The early returns leave it at zero.
    result.seconds = pal::GetTimeSeconds() - start;
    Log(LogLevel::Info, "Asset", "CookDirectory: complete. {} cooked, {} failed, {:.3f}s elapsed", result.cooked,
        result.failed, result.seconds);
    // The completion line above gives just the cooked and failed counts, so these two are added
    // when either is above zero.
    if (result.skipped > 0 || result.refused > 0) {
        Log(LogLevel::Warning, "Asset", "CookDirectory: {} skipped, {} refused (one line each above)", result.skipped,
            result.refused);
    }
    if (result.stopped) {
        Log(LogLevel::Warning, "Asset", "CookDirectory: stopped by a shutdown request; the output is incomplete");
    }
    if (result.walkErrors > 0) {
        Log(LogLevel::Error, "Asset", "CookDirectory: {} folder(s) could not be read; their files were not cooked",
            result.walkErrors);
    }
    return result;
}

}  // namespace kavo::tools
