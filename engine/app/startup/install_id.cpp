#include "engine/app/startup/install_id.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <random>

#include "engine/core/log.h"
#include "engine/core/platform/platform_file.h"

namespace kavo::app {

namespace {
constexpr std::size_t kInstallIdDigits = 16;
}  // namespace

bool IsValidInstallId(std::string_view id) {
    if (id.size() != kInstallIdDigits) {
        return false;
    }
    for (const char c : id) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

std::string LoadOrCreateInstallId(const std::string& savedDir) {
    const std::string path = savedDir + "/install_id.txt";
    // Not following links, and no more than an id's bytes: a link to another
    // file or a pipe never becomes the id.
    const pal::BoundedRead read = pal::ReadFileBounded(path, kInstallIdDigits, /*noFollow=*/true);
    if (read.Ok() && IsValidInstallId(read.bytes)) {
        return read.bytes;
    }
    std::random_device device;
    const std::uint64_t high = static_cast<std::uint32_t>(device());
    const std::uint64_t low = static_cast<std::uint32_t>(device());
    const std::string id = fmt::format("{:016x}", (high << 32) | low);
    pal::CreateDirectories(savedDir);
    // A link (or a pipe) in the file's place is removed, not written through;
    // the new id then lands in a file of its own.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        ::unlink(path.c_str());
    }
    const pal::WriteResult written = pal::ReplaceFile(path, id, {.createParents = true});
    if (!written.Ok()) {
        // The id still serves this run; the next start makes another one.
        const std::string reason = written.status == pal::WriteStatus::NotRegular
                                       ? std::string("not a regular file")
                                       : fmt::format("{} failed: {}", written.step, std::strerror(written.error));
        core::Log(core::LogLevel::Warning, "App", "Install id not stored in '{}' ({}); it holds for this run only",
                  path, reason);
    }
    return id;
}

}  // namespace kavo::app
