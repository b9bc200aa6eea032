#include "engine/tools/cook_pipeline.h"

#include <filesystem>
#include <system_error>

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
    fs::create_directories(outputPath, ec);

    // Canonical forms for the two containment checks: the output tree must not
    // be cooked into itself, and links must not lead the walk outside.
    const fs::path sourceRoot = fs::weakly_canonical(sourcePath, ec);
    const fs::path outputRoot = fs::weakly_canonical(outputPath, ec);

    const ImporterRegistry defaults = MakeDefaultImporterRegistry();

    fs::recursive_directory_iterator it(sourcePath, ec);
    const fs::recursive_directory_iterator end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        std::error_code statusEc;
        if (entry.is_directory(statusEc)) {
            if (fs::weakly_canonical(entry.path(), statusEc) == outputRoot) {
                it.disable_recursion_pending();
            }
            continue;
        }
        if (!entry.is_regular_file(statusEc)) {
            continue;
        }
        const std::string entryPath = entry.path().string();
        if (entry.is_symlink(statusEc)) {
            const fs::path target = fs::weakly_canonical(entry.path(), statusEc);
            if (statusEc || !IsWithin(target, sourceRoot)) {
                Log(LogLevel::Warning, "Asset", "CookDirectory: skipping '{}': link leads outside the source tree",
                    entryPath);
                continue;
            }
        }

        std::error_code relEc;
        fs::path relative = fs::relative(entry.path(), sourcePath, relEc);
        if (relEc || relative.empty()) {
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

    result.seconds = pal::GetTimeSeconds() - start;
    Log(LogLevel::Info, "Asset", "CookDirectory: complete. {} cooked, {} failed, {:.3f}s elapsed", result.cooked,
        result.failed, result.seconds);
    return result;
}

}  // namespace kavo::tools
