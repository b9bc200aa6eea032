#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/scene/project_descriptor.h"

namespace kavo::scene {

/// The process-wide current project and the list of recently opened project
/// files. Main thread only; the engine's project opening fills it.
struct ProjectManager {
    /// Most recent project paths kept in the list and its file.
    static constexpr std::size_t kMaxRecentProjects = 10;

    /// The instance, created on first use and destroyed at exit.
    [[nodiscard]] static ProjectManager& Get();

    /// Moves the path to the front of the recent list (removing every other
    /// entry equal to it) and keeps the newest kMaxRecentProjects entries.
    /// Only the in-memory list changes; SaveRecentProjects stores it.
    void PushRecentProject(const std::string& path);

    /// Replaces the in-memory list by the one stored in the recent-projects
    /// file, so each open updates what earlier runs saved instead of cutting
    /// it to one entry. Entries that are not strings are dropped, the newest
    /// kMaxRecentProjects kept. A missing or unreadable file (or no user data
    /// folder) keeps the list as it is; returns whether the file was read.
    bool LoadRecentProjects();

    /// Writes the recent list as an indented JSON array of strings to
    /// RecentProjectsFilePath(), replacing the file atomically. A file that
    /// cannot be written, or no user data folder, is skipped without a log
    /// line and the list is kept; the result only tells whether the file was
    /// written.
    bool SaveRecentProjects() const;

    /// "<user data folder>/Tarnwell/recent_projects.json" (the folder created
    /// on demand); empty when the user has no data folder (no HOME and no
    /// XDG_DATA_HOME), so the list never lands in the working folder.
    [[nodiscard]] static std::string RecentProjectsFilePath();

    ProjectDescriptor current;                // the open project
    bool open = false;                        // false until a project was opened
    std::vector<std::string> recentProjects;  // newest first, empty at process start
};

}  // namespace kavo::scene
