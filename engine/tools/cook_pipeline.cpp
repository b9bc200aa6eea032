#include "engine/tools/cook_pipeline.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/platform/platform_time.h"
#include "engine/tools/asset_type.h"
#include "engine/tools/importer_registry.h"

namespace kavo::tools {

namespace fs = std::filesystem;
using core::Log;
using core::LogLevel;

namespace {

// True when `path` is `root` or lies below it; both are canonical.
bool IsWithin(const fs::path& path, const fs::path& root) {
    auto p = path.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++p) {
        if (r->empty()) {
            continue;  // trailing separator of the root
        }
        if (p == path.end() || *p != *r) {
            return false;
        }
    }
    return true;
}

}  // namespace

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
    const fs::path outputRoot = fs::weakly_canonical(outputPath, ec);
    if (IsWithin(sourceRoot, outputRoot)) {
        Log(LogLevel::Error, "Asset", "CookDirectory: refused: output '{}' is the source '{}' or holds it", output,
            source);
        result.outputRefused = true;
        return result;
    }
    fs::create_directories(outputPath, ec);

    const ImporterRegistry defaults = MakeDefaultImporterRegistry();

    // Folder by folder, so a folder that cannot be listed is reported and the
    // walk goes on with the others.
    std::vector<fs::path> pending{sourcePath};
    while (!pending.empty()) {
        const fs::path folder = std::move(pending.back());
        pending.pop_back();
        std::error_code listEc;
        fs::directory_iterator it(folder, listEc);
        for (const fs::directory_iterator end; !listEc && it != end; it.increment(listEc)) {
            const fs::directory_entry& entry = *it;
            std::error_code statusEc;
            const bool link = entry.is_symlink(statusEc);
            if (entry.is_directory(statusEc)) {
                // Folder links are not followed; the output folder is not cooked.
                if (!link && fs::weakly_canonical(entry.path(), statusEc) != outputRoot) {
                    pending.push_back(entry.path());
                }
                continue;
            }
            if (!entry.is_regular_file(statusEc)) {
                continue;
            }
            const std::string entryPath = entry.path().string();
            if (link) {
                const fs::path target = fs::weakly_canonical(entry.path(), statusEc);
                if (statusEc || !IsWithin(target, sourceRoot)) {
                    Log(LogLevel::Warning, "Asset", "CookDirectory: skipping '{}': link leads outside the source tree",
                        entryPath);
                    continue;
                }
            }
            // The entry's own name below the source, not its link target's.
            fs::path relative = entry.path().lexically_relative(sourcePath);
            if (relative.empty()) {
                relative = entry.path().filename();
            }
            const fs::path destination = outputPath / relative;
            std::error_code mkdirEc;
            fs::create_directories(destination.parent_path(), mkdirEc);

            const AssetType type = AssetTypeFromPath(entryPath);
            if (ImportAsset(defaults, entryPath, destination.string(), type)) {
                ++result.cooked;
            } else {
                ++result.failed;
                Log(LogLevel::Warning, "Asset", "CookDirectory: failed to cook '{}'", entryPath);
            }
        }
        if (listEc) {
            ++result.walkErrors;
            Log(LogLevel::Error, "Asset", "CookDirectory: cannot read folder '{}': {}", folder.string(),
                listEc.message());
        }
    }

    result.seconds = pal::GetTimeSeconds() - start;
    Log(LogLevel::Info, "Asset", "CookDirectory: complete. {} cooked, {} failed, {:.3f}s elapsed", result.cooked,
        result.failed, result.seconds);
    if (result.walkErrors > 0) {
        Log(LogLevel::Error, "Asset", "CookDirectory: {} folder(s) could not be read; their files were not cooked",
            result.walkErrors);
    }
    return result;
}

}  // namespace kavo::tools
