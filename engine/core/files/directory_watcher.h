#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kavo::core {

/// What happened to a path.
enum class FileChangeKind : std::uint8_t { Added = 0, Modified = 1, Removed = 2 };

/// One change: the watched directory as given, "/", then the path below it.
struct FileChange {
    std::string path;
    FileChangeKind kind = FileChangeKind::Modified;
};

/// Watches directory trees for changes without a thread of its own: the owner
/// calls Poll once per frame on the main thread, which never blocks. Backed by
/// inotify, with one watch per directory of the tree; sub-directories created
/// later are watched as they appear.
class DirectoryWatcher {
public:
    using Callback = std::function<void(const FileChange&)>;

    DirectoryWatcher() = default;
    ~DirectoryWatcher();
    DirectoryWatcher(const DirectoryWatcher&) = delete;
    DirectoryWatcher& operator=(const DirectoryWatcher&) = delete;

    /// Starts watching a directory and everything below it. False (and the
    /// callback is dropped) when the same directory text is already watched or
    /// the directory cannot be watched.
    [[nodiscard]] bool Watch(std::string_view directory, Callback callback);

    /// Delivers every change that arrived since the last call, per watch in
    /// the order they were added. Changes the system had to drop (queue
    /// overflow) are not reported.
    void Poll();

    /// Stops and forgets every watch.
    void StopAll();

    [[nodiscard]] std::size_t WatchCount() const { return m_watches.size(); }

private:
    struct WatchState;
    struct WatchStateDeleter {
        void operator()(WatchState* state) const;
    };
    struct Entry {
        std::string directory;
        Callback callback;
        bool recursive = true;
        std::unique_ptr<WatchState, WatchStateDeleter> state;
    };

    std::vector<Entry> m_watches;
};

}  // namespace kavo::core
