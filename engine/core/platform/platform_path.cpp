/*
 * Finds where the program and its user data live on Linux, working on path text except for reading
 * one link and creating the data folder. The executable's folder is cut from the path that
 * GetExecutablePath reads. GetUserDataDir is FindUserDataDir with the bare name as fallback.
 */
#include "engine/core/platform/platform_path.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace kavo::pal {

std::string GetExecutablePath() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.string();
}

std::string GetExecutableDir() {
    const std::string exe = GetExecutablePath();
    std::size_t pos = exe.find_last_of('/');
    if (exe.empty() || pos == std::string::npos) {
        return ".";
    }
    // Drops the whole run of slashes, so "/opt//game" gives "/opt" and "/game" gives "/".
    while (pos > 0 && exe[pos - 1] == '/') {
        --pos;
    }
    return pos == 0 ? std::string("/") : exe.substr(0, pos);
}

// The result is a view into the caller's text and must not outlive it.
std::string_view ParentDirectory(std::string_view path) {
    std::size_t pos = path.find_last_of("/\\");
    if (pos == std::string_view::npos) {
        return {};
    }
    while (pos > 0 && (path[pos - 1] == '/' || path[pos - 1] == '\\')) {
        --pos;
    }
    // A path directly under the root keeps the root itself as its parent.
    return pos == 0 ? path.substr(0, 1) : path.substr(0, pos);
}

std::optional<std::string> FindUserDataDir(std::string_view name) {
    std::filesystem::path base;
    // A relative XDG_DATA_HOME counts as unset, and HOME is tried next.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        base = std::filesystem::path(home) / ".local" / "share";
    } else {
        return std::nullopt;
    }
    const std::filesystem::path dir = base / std::string(name);
    std::error_code ec;
    // With `ec` a failed creation does not throw; the path is returned either way.
    std::filesystem::create_directories(dir, ec);
    return dir.string();
}

std::string GetUserDataDir(std::string_view name) {
    return FindUserDataDir(name).value_or(std::string(name));
}

}  // namespace kavo::pal
