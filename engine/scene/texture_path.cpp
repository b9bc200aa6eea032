#include "engine/scene/texture_path.h"

#include <filesystem>

#include "engine/core/files/content_path.h"
#include "engine/core/files/vfs.h"

namespace kavo::scene {
namespace {

bool IsAbsoluteTexturePath(std::string_view path) {
    if (!path.empty() && (path[0] == '/' || path[0] == '\\')) {
        return true;  // a root, or a network share
    }
    return path.size() >= 3 && path[1] == ':' && (path[2] == '/' || path[2] == '\\') &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

}  // namespace

std::string ResolveTexturePath(std::string_view modelDirectory, std::string_view texture) {
    if (texture.empty()) {
        return {};
    }
    std::string joined;
    if (IsAbsoluteTexturePath(texture) || modelDirectory.empty()) {
        joined = core::NormalizeVfsPath(texture);
    } else {
        joined = core::NormalizeVfsPath(modelDirectory) + "/" + core::NormalizeVfsPath(texture);
    }
    const std::string normal = std::filesystem::path(joined).lexically_normal().generic_string();
    if (!core::VFS::Get().AcceptsPath(normal)) {
        return {};
    }
    return normal;
}

}  // namespace kavo::scene
