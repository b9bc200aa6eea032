#include "engine/rhi/private/probes/probe_dump_path.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace kavo::rhi {

bool IsProbeDumpPathAllowed(const std::string& path) {
    namespace fs = std::filesystem;
    if (path.empty() || path.find('\0') != std::string::npos) {
        return false;
    }
    const fs::path relative(path);
    if (relative.is_absolute() || relative.has_root_name() || relative.has_root_directory() ||
        !relative.has_filename()) {
        return false;
    }
    for (const fs::path& part : relative) {
        if (part == "..") {
            return false;
        }
    }
    std::error_code error;
    const fs::path base = fs::canonical(fs::current_path(error), error);
    if (error) {
        return false;
    }
    // The file itself may be a link (dangling ones included), and a folder of
    // the path may be a link that leads out of the working directory.
    if (fs::is_symlink(fs::symlink_status(base / relative, error))) {
        return false;
    }
    const fs::path resolved = fs::weakly_canonical(base / relative, error);
    if (error) {
        return false;
    }
    const auto [baseEnd, resolvedAt] = std::mismatch(base.begin(), base.end(), resolved.begin(), resolved.end());
    return baseEnd == base.end() && resolvedAt != resolved.end();
}

}  // namespace kavo::rhi
