#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/files/directory_watcher.h"

namespace kavo::asset {

/// The extension hot reload matches on: taken from the last path component
/// (after the last slash or backslash), cut at its first colon, from the
/// final dot on. Empty without a dot, when the only dot leads the name
/// (".hidden"), and for "." and "..".
[[nodiscard]] std::string_view ReloadExtensionOf(std::string_view path);

/// Calls back when watched source files change while the engine runs: a
/// caller registers a directory tree, the extensions it cares about and a
/// callback; a changed file is reloaded once it has stayed unchanged for half
/// a second. Main thread only: changes are collected and callbacks run inside
/// Poll, which never blocks.
class HotReloadSystem {
public:
    using ReloadCallback = std::function<void(const std::string& path)>;
    using Clock = std::function<double()>;  // seconds

    /// The process-wide system, created on first use and destroyed (its
    /// watches closed) at process exit.
    static HotReloadSystem& Get();

    /// `clock` defaults to the high-resolution clock (pal::GetTimeSeconds).
    explicit HotReloadSystem(Clock clock = {});
    HotReloadSystem(const HotReloadSystem&) = delete;
    HotReloadSystem& operator=(const HotReloadSystem&) = delete;

    /// Watches a directory tree for changed files with one of the extensions
    /// (with their dot, case-sensitive). Registering the same directory text
    /// again replaces its extensions and callback. A directory that cannot be
    /// watched keeps its entry but never reports a change. An empty callback
    /// is refused with a warning.
    void WatchDirectory(const std::string& directory, const std::vector<std::string>& extensions,
                        ReloadCallback callback);

    /// Collects the changes since the last call and reloads every file that
    /// has been quiet for the debounce time, in the order the files first
    /// changed. Called once per frame.
    void Poll();

    /// Files changed but not reloaded yet.
    [[nodiscard]] std::size_t GetPendingCount() const { return m_pending.size(); }

private:
    struct Watch {
        std::vector<std::string> extensions;
        ReloadCallback callback;
    };
    struct PendingReload {
        std::string path;       // as the watcher reported it
        std::string directory;  // the registered directory whose watch reported it
        double lastChange = 0.0;
    };

    void OnChange(const std::string& directory, const core::FileChange& change);
    [[nodiscard]] static bool Matches(const Watch& watch, std::string_view path);

    core::DirectoryWatcher m_watcher;
    std::unordered_map<std::string, Watch> m_watches;  // keyed by the directory text as registered
    std::vector<PendingReload> m_pending;              // in first-change order, one per path
    float m_debounceSeconds = 0.5f;
    Clock m_clock;
};

}  // namespace kavo::asset
