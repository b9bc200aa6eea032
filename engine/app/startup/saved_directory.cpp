/*
 * Picks the saved folder from the run mode and from whether a pak is given or found by a scan of
 * the executable's folder.
 */
#include "engine/app/startup/saved_directory.h"

#include <filesystem>
#include <system_error>

#include "engine/core/platform/platform_path.h"

namespace kavo::app {
namespace fs = std::filesystem;

namespace {

bool PakBesideExecutable(const std::string& exeDir) {
    std::error_code ec;
    // Errors go to ec instead of being thrown, so a folder that cannot be listed counts as one
    // without a pak.
    for (fs::directory_iterator it(exeDir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() == ".pak") {
            return true;
        }
    }
    return false;
}

}  // namespace

std::string ResolveSavedDirectory(bool headless, bool pakGiven) {
    const std::string exeDir = pal::GetExecutableDir();
    if (!headless && (pakGiven || PakBesideExecutable(exeDir))) {
        const std::string stem = fs::path(pal::GetExecutablePath()).stem().string();
        if (!stem.empty()) {
            return pal::GetUserDataDir(stem) + "/Saved";
        }
    }
    return exeDir + "/Saved";
}

}  // namespace kavo::app
