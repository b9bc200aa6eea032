#include "engine/tools/hot_reload_system.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/core/platform/platform_time.h"

namespace kavo::asset {

using core::Log;
using core::LogLevel;

std::string_view ReloadExtensionOf(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    name = name.substr(0, name.find(':'));
    if (name == "." || name == "..") {
        return {};
    }
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return {};
    }
    return name.substr(dot);
}

HotReloadSystem& HotReloadSystem::Get() {
    static HotReloadSystem system;
    return system;
}

HotReloadSystem::HotReloadSystem(Clock clock) : m_clock(std::move(clock)) {
    if (!m_clock) {
        m_clock = [] { return pal::GetTimeSeconds(); };
    }
}

void HotReloadSystem::WatchDirectory(const std::string& directory, const std::vector<std::string>& extensions,
                                     ReloadCallback callback) {
    if (!callback) {
        Log(LogLevel::Warning, "Core", "Hot-reload: refusing to watch '{}' without a reload callback", directory);
        return;
    }
    m_watches[directory] = Watch{extensions, std::move(callback)};
    // A directory watched before keeps its first watch, whose callback finds
    // the replaced entry by the directory text; a directory that cannot be
    // watched never reports anything.
    (void)m_watcher.Watch(directory,
                          [this, directory](const core::FileChange& change) { OnChange(directory, change); });
    Log(LogLevel::Info, "Core", "Hot-reload: watching '{}' for {} extensions", directory, extensions.size());
}

bool HotReloadSystem::Matches(const Watch& watch, std::string_view path) {
    const std::string_view extension = ReloadExtensionOf(path);
    return std::find(watch.extensions.begin(), watch.extensions.end(), extension) != watch.extensions.end();
}

void HotReloadSystem::OnChange(const std::string& directory, const core::FileChange& change) {
    if (change.kind == core::FileChangeKind::Removed) {
        return;
    }
    const auto watch = m_watches.find(directory);
    if (watch == m_watches.end() || !Matches(watch->second, change.path)) {
        return;
    }
    const double now = m_clock();
    const auto pending =
        std::find_if(m_pending.begin(), m_pending.end(), [&](const PendingReload& p) { return p.path == change.path; });
    if (pending != m_pending.end()) {
        pending->lastChange = now;  // the quiet time starts again
    } else {
        m_pending.push_back({change.path, directory, now});
    }
}

void HotReloadSystem::Poll() {
    m_watcher.Poll();
    if (m_pending.empty()) {
        return;
    }
    const double now = m_clock();
    std::vector<PendingReload> ready;
    std::vector<PendingReload> waiting;
    for (PendingReload& p : m_pending) {
        (now - p.lastChange >= m_debounceSeconds ? ready : waiting).push_back(std::move(p));
    }
    m_pending = std::move(waiting);

    for (const PendingReload& p : ready) {
        // The watch that reported the change claims it, so a file under
        // "assets2" is never taken by "assets" merely because the text of one
        // is a prefix of the other.
        const auto watch = m_watches.find(p.directory);
        if (watch == m_watches.end() || !Matches(watch->second, p.path)) {
            continue;
        }
        const ReloadCallback callback = watch->second.callback;  // the callback may register watches
        Log(LogLevel::Info, "Core", "Hot-reload: reloading '{}'", p.path);
        callback(p.path);
    }
}

}  // namespace kavo::asset
