#include "engine/core/platform/confined_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <vector>

#include "engine/core/platform/platform_file.h"
#include "engine/core/stop_request.h"

namespace kavo::pal {
namespace {

namespace fs = std::filesystem;

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// The longest name one folder entry may have here.
constexpr std::size_t kMaxNameBytes = 255;

ConfinedResult Failure(std::string reason) { return ConfinedResult{false, std::move(reason)}; }

ConfinedResult ErrnoFailure(const std::string& path, int error) {
    return Failure("'" + path + "': " + std::strerror(error));
}

// Splits "a/b/c" into its parts; false for an absolute path, ".." or an
// empty path ("." parts and doubled slashes are dropped).
bool SplitRelative(std::string_view relative, std::vector<std::string>& parts) {
    if (relative.empty() || relative.front() == '/') {
        return false;
    }
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t slash = relative.find('/', start);
        if (slash == std::string_view::npos) {
            slash = relative.size();
        }
        const std::string_view part = relative.substr(start, slash - start);
        if (part == "..") {
            return false;
        }
        if (!part.empty() && part != ".") {
            parts.emplace_back(part);
        }
        start = slash + 1;
    }
    return !parts.empty();
}

// What is in a name's place, described for a refusal: "it is a link" for
// the target itself (the caller names it), "'out/sub' is a link" for a
// folder on its way.
std::string DescribeBlocker(int dirFd, const std::string& name, const std::string& shown, bool wantFolder,
                            bool self = false) {
    const std::string subject = self ? std::string("it") : "'" + shown + "'";
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode)) {
            return subject + " is a link (links in the output are never followed)";
        }
        return subject + " is not " + (wantFolder ? "a folder" : "a regular file");
    }
    return self ? std::string(std::strerror(errno)) : "'" + shown + "': " + std::strerror(errno);
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = ENOSPC;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool AllZero(const char* data, std::size_t size) {
    return std::all_of(data, data + size, [](char c) { return c == 0; });
}

// Empties and removes the folder `name` under `dirFd`, never following a link.
bool RemoveFolderAt(int dirFd, const std::string& name, int depth) {
    if (depth > ConfinedFolder::kMaxRemoveDepth) {
        errno = ELOOP;
        return false;
    }
    const int fd = ::openat(dirFd, name.c_str(), kFolderFlags);
    if (fd < 0) {
        return false;
    }
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return false;
    }
    std::vector<std::pair<std::string, bool>> entries;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string child = entry->d_name;
        if (child == "." || child == "..") {
            continue;
        }
        struct stat st {};
        if (::fstatat(::dirfd(dir), child.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            continue;  // gone meanwhile
        }
        entries.emplace_back(child, S_ISDIR(st.st_mode));
    }
    bool ok = true;
    for (const auto& [child, folder] : entries) {
        if (folder) {
            ok = RemoveFolderAt(::dirfd(dir), child, depth + 1) && ok;
        } else if (::unlinkat(::dirfd(dir), child.c_str(), 0) != 0 && errno != ENOENT) {
            ok = false;
        }
    }
    ::closedir(dir);
    if (!ok) {
        return false;
    }
    return ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT;
}

// The folder part of a shown path, the key of the sweep.
std::string ParentOfShown(const std::string& shown) {
    const std::size_t slash = shown.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : shown.substr(0, slash);
}

// "<name>.tmp<pid>_<n>", the name the engine's file writer uses (so a sweep
// of stale temporaries knows it); a short name of the same form when the
// target's own name leaves no room for the suffix.
std::string TemporaryName(const std::string& leaf) {
    static std::atomic<unsigned> counter{0};
    const std::string suffix = ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    const std::string base = leaf.size() + suffix.size() <= kMaxNameBytes ? leaf : std::string(".kavo");
    return base + suffix;
}

// Once per folder and process: the partial files of a killed run go, so
// kills leave no litter in the output that nothing else would remove.
void SweepStaleTemporaries(int dirFd, const std::string& shown) {
    static std::mutex mutex;
    static std::set<std::string> swept;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!swept.insert(shown).second) {
            return;
        }
    }
    const int fd = ::openat(dirFd, ".", kFolderFlags);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (dir == nullptr) {
        if (fd >= 0) {
            ::close(fd);
        }
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        struct stat st {};
        if (IsStaleTemporaryName(entry->d_name) &&
            ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
        }
    }
    ::closedir(dir);
}

}  // namespace

ConfinedFolder::~ConfinedFolder() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

ConfinedFolder::ConfinedFolder(ConfinedFolder&& other) noexcept : m_fd(other.m_fd), m_path(std::move(other.m_path)) {
    other.m_fd = -1;
}

ConfinedFolder& ConfinedFolder::operator=(ConfinedFolder&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = other.m_fd;
        m_path = std::move(other.m_path);
        other.m_fd = -1;
    }
    return *this;
}

ConfinedResult ConfinedFolder::Open(std::string_view path) {
    const std::string folder = path.empty() ? std::string(".") : std::string(path);
    std::error_code ec;
    fs::create_directories(folder, ec);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        struct stat st {};
        if (::stat(folder.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
            return Failure("'" + folder + "' is not a folder");
        }
        return ErrnoFailure(folder, error);
    }
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    m_fd = fd;
    m_path = folder;
    return {};
}

std::string ConfinedFolder::Join(std::string_view relative) const {
    if (m_path.empty() || m_path.back() == '/') {
        return m_path + std::string(relative);
    }
    return m_path + "/" + std::string(relative);
}

std::optional<std::string> ConfinedFolder::RelativeOf(std::string_view path) const {
    if (m_fd < 0) {
        return std::nullopt;
    }
    const fs::path root = fs::path(m_path).lexically_normal();
    const fs::path relative = fs::path(std::string(path)).lexically_normal().lexically_relative(root);
    if (relative.empty() || relative == "." || *relative.begin() == "..") {
        return std::nullopt;
    }
    return relative.generic_string();
}

int ConfinedFolder::OpenParent(std::string_view relative, bool create, std::string& leaf, ConfinedResult& result,
                               bool* missing) const {
    std::vector<std::string> parts;
    if (m_fd < 0 || !SplitRelative(relative, parts)) {
        result = Failure("'" + Join(relative) + "' does not lie inside '" + m_path + "'");
        return -1;
    }
    leaf = parts.back();
    parts.pop_back();
    int current = ::dup(m_fd);
    if (current < 0) {
        result = ErrnoFailure(m_path, errno);
        return -1;
    }
    std::string shown = m_path;
    for (const std::string& part : parts) {
        shown += "/" + part;
        int next = ::openat(current, part.c_str(), kFolderFlags);
        if (next < 0 && errno == ENOENT && create) {
            if (::mkdirat(current, part.c_str(), 0755) != 0 && errno != EEXIST) {
                result = ErrnoFailure(shown, errno);
                ::close(current);
                return -1;
            }
            next = ::openat(current, part.c_str(), kFolderFlags);
        }
        if (next < 0) {
            if (errno == ENOENT && !create && missing != nullptr) {
                *missing = true;
            } else {
                result = Failure(DescribeBlocker(current, part, shown, true));
            }
            ::close(current);
            return -1;
        }
        ::close(current);
        current = next;
    }
    return current;
}

ConfinedResult ConfinedFolder::CreateFolders(std::string_view relative) {
    ConfinedResult result;
    std::string leaf;
    const int parent = OpenParent(relative, true, leaf, result);
    if (parent < 0) {
        return result;
    }
    const std::string shown = Join(relative);
    if (::mkdirat(parent, leaf.c_str(), 0755) != 0 && errno != EEXIST) {
        result = ErrnoFailure(shown, errno);
    } else {
        const int folder = ::openat(parent, leaf.c_str(), kFolderFlags);
        if (folder < 0) {
            result = Failure(DescribeBlocker(parent, leaf, shown, true));
        } else {
            ::close(folder);
        }
    }
    ::close(parent);
    return result;
}

ConfinedResult ConfinedFolder::Publish(std::string_view relative, const Fill& fill, unsigned mode) {
    ConfinedResult result;
    std::string leaf;
    const int parent = OpenParent(relative, true, leaf, result);
    if (parent < 0) {
        return result;
    }
    const std::string shown = Join(relative);
    const auto finish = [&](ConfinedResult outcome) {
        ::close(parent);
        return outcome;
    };
    // Whatever is in the target's place besides a regular file was put there
    // by someone else: it is reported and left alone.
    struct stat existing {};
    if (::fstatat(parent, leaf.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(existing.st_mode)) {
        return finish(Failure(DescribeBlocker(parent, leaf, shown, false, true)));
    }
    SweepStaleTemporaries(parent, ParentOfShown(shown));
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = TemporaryName(leaf);
        fd = ::openat(parent, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) {
            return finish(Failure(std::strerror(errno)));
        }
    }
    if (fd < 0) {
        return finish(Failure(std::strerror(EEXIST)));
    }
    const auto abandon = [&](ConfinedResult outcome) {
        if (fd >= 0) {
            ::close(fd);
        }
        ::unlinkat(parent, temp.c_str(), 0);
        return finish(std::move(outcome));
    };
    std::string reason;
    if (!fill(fd, reason)) {
        return abandon(Failure(reason.empty() ? "'" + shown + "' could not be written" : reason));
    }
    // Exactly the mode asked for, whatever the process's umask.
    if (::fchmod(fd, static_cast<mode_t>(mode & 07777)) != 0) {
        return abandon(Failure(std::strerror(errno)));
    }
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) {
        return abandon(Failure(std::strerror(errno)));
    }
    // A rename replaces whatever name is there, a link included, and never
    // writes through it.
    if (::renameat(parent, temp.c_str(), parent, leaf.c_str()) != 0) {
        const int error = errno;
        return abandon(error == EISDIR || error == ENOTEMPTY ? Failure(DescribeBlocker(parent, leaf, shown, false, true))
                                                             : Failure(std::strerror(error)));
    }
    return finish({});
}

ConfinedResult ConfinedFolder::Replace(std::string_view relative, std::string_view bytes, unsigned mode) {
    const std::string shown = Join(relative);
    return Publish(
        relative,
        [&](int fd, std::string& reason) {
            if (!WriteAll(fd, bytes.data(), bytes.size())) {
                reason = std::strerror(errno);
                return false;
            }
            return true;
        },
        mode);
}

ConfinedResult ConfinedFolder::Copy(std::string_view relative, std::string_view source, std::optional<unsigned> mode) {
    const std::string from(source);
    const int in = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) {
        return ErrnoFailure(from, errno);
    }
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return Failure("'" + from + "' is not a regular file");
    }
    const std::string shown = Join(relative);
    ConfinedResult result = Publish(
        relative,
        [&](int fd, std::string& reason) {
            std::vector<char> chunk(kCopyChunkBytes);
            off_t total = 0;
            for (;;) {
                if (core::IsStopRequested()) {
                    reason = "stopped by a shutdown request";
                    return false;
                }
                const ssize_t n = ::read(in, chunk.data(), chunk.size());
                if (n < 0 && errno == EINTR) {
                    continue;
                }
                if (n < 0) {
                    reason = "'" + from + "': " + std::strerror(errno);
                    return false;
                }
                if (n == 0) {
                    break;
                }
                const std::size_t size = static_cast<std::size_t>(n);
                // A hole instead of zeros: the copy of a sparse file is as
                // sparse as the file.
                if (AllZero(chunk.data(), size)) {
                    if (::lseek(fd, static_cast<off_t>(size), SEEK_CUR) < 0) {
                        reason = std::strerror(errno);
                        return false;
                    }
                } else if (!WriteAll(fd, chunk.data(), size)) {
                    reason = std::strerror(errno);
                    return false;
                }
                total += static_cast<off_t>(size);
            }
            if (::ftruncate(fd, total) != 0) {
                reason = std::strerror(errno);
                return false;
            }
            return true;
        },
        mode.value_or(static_cast<unsigned>(st.st_mode & 0777)));
    ::close(in);
    return result;
}

ConfinedResult ConfinedFolder::RemoveEntry(
    std::string_view relative,
    const std::function<bool(int parent, const std::string& leaf, unsigned mode, ConfinedResult& result)>& remove) {
    ConfinedResult result;
    std::string leaf;
    bool missing = false;
    const int parent = OpenParent(relative, false, leaf, result, &missing);
    if (parent < 0) {
        return missing ? ConfinedResult{} : result;
    }
    struct stat st {};
    if (::fstatat(parent, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) {
            result = ErrnoFailure(Join(relative), errno);
        }
    } else if (!remove(parent, leaf, st.st_mode, result) && result.ok && errno != ENOENT) {
        result = ErrnoFailure(Join(relative), errno);
    }
    ::close(parent);
    return result;
}

ConfinedResult ConfinedFolder::Remove(std::string_view relative) {
    return RemoveEntry(relative, [&](int parent, const std::string& leaf, unsigned mode, ConfinedResult& result) {
        // Only a file: a link or a folder there is named, never removed.
        if (!S_ISREG(mode)) {
            result = Failure(DescribeBlocker(parent, leaf, Join(relative), false, true));
            return false;
        }
        return ::unlinkat(parent, leaf.c_str(), 0) == 0;
    });
}

ConfinedResult ConfinedFolder::RemoveTree(std::string_view relative) {
    return RemoveEntry(relative, [](int parent, const std::string& leaf, unsigned mode, ConfinedResult&) {
        return S_ISDIR(mode) ? RemoveFolderAt(parent, leaf, 0) : ::unlinkat(parent, leaf.c_str(), 0) == 0;
    });
}

bool ConfinedFolder::TryHoldExclusively() {
    return m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
}

bool ConfinedFolder::IsRegularFile(std::string_view relative) const {
    ConfinedResult result;
    std::string leaf;
    const int parent = OpenParent(relative, false, leaf, result);
    if (parent < 0) {
        return false;
    }
    struct stat st {};
    const bool regular = ::fstatat(parent, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
    ::close(parent);
    return regular;
}

}  // namespace kavo::pal
