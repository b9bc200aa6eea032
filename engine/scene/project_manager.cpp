#include "engine/scene/project_manager.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "engine/core/platform/platform_file.h"
#include "engine/core/platform/platform_path.h"

namespace kavo::scene {

ProjectManager& ProjectManager::Get() {
    static ProjectManager instance;
    return instance;
}

void ProjectManager::PushRecentProject(const std::string& path) {
    std::erase(recentProjects, path);
    recentProjects.insert(recentProjects.begin(), path);
    if (recentProjects.size() > kMaxRecentProjects) {
        recentProjects.resize(kMaxRecentProjects);
    }
}

std::string ProjectManager::RecentProjectsFilePath() {
    const std::optional<std::string> folder = pal::FindUserDataDir("Tarnwell");
    if (!folder) {
        return {};
    }
    std::string dir = *folder;
    if (!dir.empty() && dir.back() != '/') {
        dir += '/';
    }
    return dir + "recent_projects.json";
}

bool ProjectManager::LoadRecentProjects() {
    const std::string path = RecentProjectsFilePath();
    if (path.empty()) {
        return false;
    }
    // A list of ten paths; anything far larger is not ours. The engine's own
    // file: a link in its place is not read through.
    constexpr std::uint64_t kMaxRecentFileBytes = 1u << 20;
    const pal::BoundedRead read = pal::ReadFileBounded(path, kMaxRecentFileBytes, /*noFollow=*/true);
    if (!read.Ok()) {
        return false;
    }
    const nlohmann::json list = nlohmann::json::parse(read.bytes, nullptr, /*allow_exceptions=*/false);
    if (!list.is_array()) {
        return false;
    }
    std::vector<std::string> stored;
    for (const nlohmann::json& entry : list) {
        if (entry.is_string() && stored.size() < kMaxRecentProjects) {
            stored.push_back(entry.get<std::string>());
        }
    }
    recentProjects = std::move(stored);
    return true;
}

bool ProjectManager::SaveRecentProjects() const {
    const std::string path = RecentProjectsFilePath();
    if (path.empty()) {
        return false;
    }
    const nlohmann::json list = recentProjects;
    // Paths are bytes on this platform; a name that is not UTF-8 is written
    // with replacement characters rather than failing the whole file.
    const std::string text = list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    return pal::WriteFile(path, text);
}

}  // namespace kavo::scene
