#include "engine/core/platform/platform_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

#include "engine/core/log.h"
#include "engine/core/platform/platform_path.h"
#include "engine/core/stop_request.h"

namespace kavo::pal {
namespace {

constexpr std::uint64_t kNoLimit = ~std::uint64_t{0};

// The folder a write lands in, as a path that opendir() accepts.
std::string FolderOf(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string_view::npos) {
        return ".";
    }
    return slash == 0 ? "/" : std::string(path.substr(0, slash));
}

bool WriteAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A temporary file of a writer that no longer runs: "<name>.tmp<pid>_<n>"
// whose pid names no live process. Our own and live writers' are kept.
bool IsStaleTemporary(std::string_view name) {
    const std::size_t tmp = name.rfind(".tmp");
    if (tmp == std::string_view::npos) {
        return false;
    }
    const std::string_view tail = name.substr(tmp + 4);
    const std::size_t underscore = tail.find('_');
    if (underscore == std::string_view::npos || underscore == 0 || underscore + 1 >= tail.size()) {
        return false;
    }
    long pid = 0;
    const auto [pidEnd, pidError] = std::from_chars(tail.data(), tail.data() + underscore, pid);
    unsigned counter = 0;
    const auto [countEnd, countError] =
        std::from_chars(tail.data() + underscore + 1, tail.data() + tail.size(), counter);
    if (pidError != std::errc() || pidEnd != tail.data() + underscore || countError != std::errc() ||
        countEnd != tail.data() + tail.size() || pid <= 0 || pid == ::getpid()) {
        return false;
    }
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Once per folder and process: partial files of killed writers go, so kills
// do not leave litter that nothing else would ever remove.
void SweepStaleTemporaries(const std::string& folder) {
    static std::mutex mutex;
    static std::set<std::string> swept;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!swept.insert(folder).second) {
            return;
        }
    }
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (IsStaleTemporary(entry->d_name)) {
            struct stat st {};
            if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
                ::unlinkat(::dirfd(dir), entry->d_name, 0);
            }
        }
    }
    ::closedir(dir);
}

}  // namespace

std::optional<std::string> ReadFile(std::string_view path) {
    BoundedRead read = ReadFileBounded(path, kNoLimit);
    if (!read.Ok()) {
        return std::nullopt;
    }
    return std::move(read.bytes);
}

std::string BoundedRead::Reason(std::uint64_t maxBytes) const {
    switch (status) {
        case ReadStatus::Ok:
            return "ok";
        case ReadStatus::Missing:
            return "cannot be opened";
        case ReadStatus::Directory:
            return "a folder";
        case ReadStatus::NotRegular:
            return "not a regular file";
        case ReadStatus::TooLarge:
            return "larger than " + std::to_string(maxBytes) + " bytes";
        case ReadStatus::ReadFailed:
            break;
    }
    return "read failed";
}

BoundedRead ReadFileBounded(std::string_view path, std::uint64_t maxBytes, bool noFollow) {
    BoundedRead result;
    // Non-blocking, so opening a named pipe returns at once instead of
    // waiting for a writer; fstat then refuses it like any non-file.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0);
    const int fd = ::open(std::string(path).c_str(), flags);
    if (fd < 0) {
        result.status = (errno == ELOOP && noFollow) ? ReadStatus::NotRegular : ReadStatus::Missing;
        return result;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        result.status = S_ISDIR(st.st_mode) ? ReadStatus::Directory : ReadStatus::NotRegular;
        return result;
    }
    result.size = static_cast<std::uint64_t>(st.st_size);
    if (result.size > maxBytes) {
        ::close(fd);
        result.status = ReadStatus::TooLarge;
        return result;
    }
    // The size is a hint: a file that grows while it is read is still cut
    // at the limit.
    result.bytes.reserve(static_cast<std::size_t>(result.size));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal that asks the process to stop ends a read it interrupted
        // (the shutdown handler does not restart calls); any other signal
        // only restarts it.
        if (n < 0 && errno == EINTR && !core::IsStopRequested()) {
            continue;
        }
        if (n < 0) {
            ::close(fd);
            result.bytes.clear();
            result.status = ReadStatus::ReadFailed;
            return result;
        }
        if (n == 0) {
            break;
        }
        if (result.bytes.size() + static_cast<std::size_t>(n) > maxBytes) {
            ::close(fd);
            result.bytes.clear();
            result.status = ReadStatus::TooLarge;
            return result;
        }
        result.bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    result.status = ReadStatus::Ok;
    return result;
}

WriteResult ReplaceFile(std::string_view path, std::string_view bytes, ReplaceOptions options) {
    const std::string target(path);
    if (options.createParents) {
        const std::string_view parent = ParentDirectory(path);
        if (!parent.empty() && !CreateDirectories(parent)) {
            return {WriteStatus::OpenFailed, "mkdir", errno};
        }
    }
    // A device, a pipe, a folder or a link at the target is not ours to
    // replace: a screenshot or a save never turns /dev/null into a file.
    struct stat existing {};
    if (::lstat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        core::Log(core::LogLevel::Warning, "Core", "Refused to write '{}': it exists and is not a regular file",
                  target);
        return {WriteStatus::NotRegular, "lstat", EEXIST};
    }
    const std::string folder = FolderOf(target);
    SweepStaleTemporaries(folder);

    // Created exclusively: a name planted in a shared folder (a link, a file)
    // is never written through; another name is taken instead.
    static std::atomic<unsigned> counter{0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = target + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, options.ownerOnly ? 0600 : 0644);
        if (fd < 0 && errno != EEXIST) {
            return {WriteStatus::OpenFailed, "open", errno};
        }
    }
    if (fd < 0) {
        return {WriteStatus::OpenFailed, "open", EEXIST};
    }
    const auto fail = [&](const char* step, int error) {
        if (fd >= 0) {
            ::close(fd);
        }
        ::unlink(temp.c_str());
        return WriteResult{WriteStatus::WriteFailed, step, error};
    };
    if (!WriteAll(fd, bytes)) {
        return fail("write", errno);
    }
    if (options.sync && ::fsync(fd) != 0) {
        return fail("fsync", errno);
    }
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) {
        return fail("close", errno);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        return fail("rename", errno);
    }
    if (options.sync) {
        // The new directory entry reaches the disk with the folder; best effort.
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    return {};
}

bool WriteFile(std::string_view path, std::string_view bytes) {
    return ReplaceFile(path, bytes, {.createParents = true}).Ok();
}

bool IsRegularFile(std::string_view path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(std::filesystem::path(std::string(path)), ec);
}

bool CreateDirectories(std::string_view path) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(std::string(path)), ec);
    return !ec;
}

}  // namespace kavo::pal
