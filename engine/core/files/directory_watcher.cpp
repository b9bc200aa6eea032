#include "engine/core/files/directory_watcher.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unordered_map>

#include "engine/core/log.h"

namespace kavo::core {

// One inotify instance per watched tree, with one kernel watch per directory
// of the tree, keyed by watch descriptor to the directory's path below the root.
struct DirectoryWatcher::WatchState {
    int fd = -1;
    std::unordered_map<int, std::string> directories;  // wd -> relative path ("" = root)
    alignas(inotify_event) char buffer[4096];

    ~WatchState() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

namespace {

constexpr std::uint32_t kWatchMask =
    IN_CREATE | IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR | IN_DONT_FOLLOW;

std::string JoinRelative(const std::string& parent, std::string_view name) {
    if (parent.empty()) {
        return std::string(name);
    }
    std::string joined = parent;
    joined += '/';
    joined += name;
    return joined;
}

std::string AbsoluteOf(const std::string& root, const std::string& relative) {
    return relative.empty() ? root : root + "/" + relative;
}

// Adds a kernel watch to one directory and, recursively, to every directory
// below it (symbolic links are not followed, so a link cycle cannot recurse).
// When `reportContents` is set, entries already present are reported as added:
// they were created in a new directory before its watch existed.
bool AddTree(int fd, std::unordered_map<int, std::string>& directories, const std::string& root,
             const std::string& relative, bool reportContents, std::vector<FileChange>& changes) {
    const std::string absolute = AbsoluteOf(root, relative);
    const std::uint32_t mask = relative.empty() ? (kWatchMask & ~IN_DONT_FOLLOW) : kWatchMask;
    const int wd = ::inotify_add_watch(fd, absolute.c_str(), mask);
    if (wd < 0) {
        if (!relative.empty()) {
            Log(LogLevel::Warning, "Core", "Directory watcher: cannot watch '{}': {}", absolute, std::strerror(errno));
        }
        return false;
    }
    directories[wd] = relative;

    std::error_code error;
    std::filesystem::directory_iterator it(absolute, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const std::string childRelative = JoinRelative(relative, it->path().filename().string());
        if (reportContents) {
            changes.push_back({root + "/" + childRelative, FileChangeKind::Added});
        }
        std::error_code typeError;
        if (it->is_directory(typeError) && !it->is_symlink(typeError)) {
            AddTree(fd, directories, root, childRelative, reportContents, changes);
        }
    }
    return true;
}

// Drops the watches of a directory that left the tree and of everything below it.
void RemoveTree(int fd, std::unordered_map<int, std::string>& directories, const std::string& relative) {
    const std::string prefix = relative + "/";
    for (auto it = directories.begin(); it != directories.end();) {
        if (it->second == relative || it->second.compare(0, prefix.size(), prefix) == 0) {
            ::inotify_rm_watch(fd, it->first);
            it = directories.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace

void DirectoryWatcher::WatchStateDeleter::operator()(WatchState* state) const {
    delete state;
}

DirectoryWatcher::~DirectoryWatcher() {
    StopAll();
}

bool DirectoryWatcher::Watch(std::string_view directory, Callback callback) {
    for (const Entry& entry : m_watches) {
        if (entry.directory == directory) {
            return false;
        }
    }
    std::unique_ptr<WatchState, WatchStateDeleter> state(new WatchState());
    state->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (state->fd < 0) {
        return false;
    }
    std::vector<FileChange> ignored;
    if (!AddTree(state->fd, state->directories, std::string(directory), "", false, ignored)) {
        return false;
    }
    m_watches.push_back({std::string(directory), std::move(callback), true, std::move(state)});
    return true;
}

void DirectoryWatcher::Poll() {
    std::vector<FileChange> changes;
    // Index-based: a callback may add or stop watches.
    for (std::size_t i = 0; i < m_watches.size(); ++i) {
        Entry& entry = m_watches[i];
        if (!entry.state || entry.state->fd < 0) {
            continue;
        }
        WatchState& state = *entry.state;
        changes.clear();
        for (;;) {
            const ssize_t length = ::read(state.fd, state.buffer, sizeof state.buffer);
            if (length < 0 && errno == EINTR) {
                continue;
            }
            if (length <= 0) {
                break;  // EAGAIN: nothing more queued
            }
            for (ssize_t offset = 0; offset + static_cast<ssize_t>(sizeof(inotify_event)) <= length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(state.buffer + offset);
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->mask & IN_IGNORED) {
                    state.directories.erase(event->wd);
                    continue;
                }
                const auto dir = state.directories.find(event->wd);
                if (dir == state.directories.end() || event->len == 0) {
                    continue;  // overflow marker, a dropped watch, or the directory itself
                }
                const std::string relative = JoinRelative(dir->second, event->name);
                const bool isDirectory = (event->mask & IN_ISDIR) != 0;
                if (event->mask & (IN_CREATE | IN_MOVED_TO)) {
                    changes.push_back({entry.directory + "/" + relative, FileChangeKind::Added});
                    if (isDirectory) {
                        AddTree(state.fd, state.directories, entry.directory, relative, (event->mask & IN_CREATE) != 0,
                                changes);
                    }
                } else if (event->mask & (IN_DELETE | IN_MOVED_FROM)) {
                    changes.push_back({entry.directory + "/" + relative, FileChangeKind::Removed});
                    if (isDirectory && (event->mask & IN_MOVED_FROM)) {
                        RemoveTree(state.fd, state.directories, relative);
                    }
                } else if (event->mask & IN_CLOSE_WRITE) {
                    changes.push_back({entry.directory + "/" + relative, FileChangeKind::Modified});
                }
            }
        }
        if (changes.empty()) {
            continue;
        }
        const Callback callback = entry.callback;  // the entry may move if the callback adds a watch
        if (callback) {
            for (const FileChange& change : changes) {
                callback(change);
            }
        }
    }
}

void DirectoryWatcher::StopAll() {
    m_watches.clear();
}

}  // namespace kavo::core
