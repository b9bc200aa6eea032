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
    std::string dir = pal::GetUserDataDir("Tarnwell");
    if (!dir.empty() && dir.back() != '/') {
        dir += '/';
    }
    return dir + "recent_projects.json";
}

bool ProjectManager::SaveRecentProjects() const {
    const nlohmann::json list = recentProjects;
    // Paths are bytes on this platform; a name that is not UTF-8 is written
    // with replacement characters rather than failing the whole file.
    const std::string text = list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    return pal::WriteFile(RecentProjectsFilePath(), text);
}

}  // namespace kavo::scene
