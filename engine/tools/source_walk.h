#pragma once

#include <filesystem>
#include <functional>
#include <system_error>

namespace kavo::tools {

/// What a source-tree walk reports besides the files it finds.
struct SourceWalkVisitor {
    /// A regular file (or a file link that stays inside the root), with its
    /// path below the root under its own name.
    std::function<void(const std::filesystem::path& path, const std::filesystem::path& relative)> file;
    /// A folder that could not be listed; the walk goes on with the others.
    std::function<void(const std::filesystem::path& folder, const std::error_code& error)> unreadableFolder;
    /// A file link whose target lies outside the root; it is skipped.
    std::function<void(const std::filesystem::path& path)> outsideLink;
    /// Any other entry that is not walked or handed over, with why: a folder
    /// link, a link that leads nowhere (a loop, a missing target), a pipe, a
    /// socket or a device.
    std::function<void(const std::filesystem::path& path, const char* reason)> skipped;
};

/// Walks every folder under `root`, folder by folder. Folder links are not
/// followed (each is reported as skipped), and the folder whose canonical form is `skip` (an output tree
/// inside the source) is not entered. A stop request ends the walk between
/// two entries. Returns the number of folders that
/// could not be listed.
int WalkSourceTree(const std::filesystem::path& root, const std::filesystem::path& skip,
                   const SourceWalkVisitor& visitor);

/// True when `path` is `root` or lies below it; both canonical.
[[nodiscard]] bool IsWithinTree(const std::filesystem::path& path, const std::filesystem::path& root);

}  // namespace kavo::tools
