/*
 * Converts texture paths between two forms, full content paths and references relative to a
 * model's folder. TextureReferenceFromModel makes the stored form and ResolveTexturePath leads
 * back from it; the last two functions apply them to three texture slots of each material. Each
 * conversion must run once per model, as a second run would convert paths that are already
 * converted.
 */
#include "engine/scene/texture_path.h"

#include <filesystem>

#include "engine/core/files/content_path.h"
#include "engine/core/files/vfs.h"
#include "engine/scene/model_data.h"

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
    // An empty directory is not joined, as the added slash would make the texture look absolute.
    if (IsAbsoluteTexturePath(texture) || modelDirectory.empty()) {
        joined = core::NormalizeVfsPath(texture);
    } else {
        joined = core::NormalizeVfsPath(modelDirectory) + "/" + core::NormalizeVfsPath(texture);
    }
    // Folding comes before the check so that climbing shows: "models/../../a.png" becomes
    // "../a.png".
    const std::string normal = std::filesystem::path(joined).lexically_normal().generic_string();
    if (!core::VFS::Get().AcceptsPath(normal)) {
        return {};
    }
    return normal;
}

std::string TextureReferenceFromModel(std::string_view modelDirectory, std::string_view texture) {
    if (texture.empty()) {
        return {};
    }
    const std::filesystem::path path(core::NormalizeVfsPath(texture));
    if (modelDirectory.empty()) {
        return path.generic_string();
    }
    // From "models/rock", "models/tex/a.png" gives "../tex/a.png". The result is empty when no
    // relative path exists, for instance between an absolute and a relative path; the full path is
    // then kept.
    const std::filesystem::path relative = path.lexically_relative(core::NormalizeVfsPath(modelDirectory));
    return relative.empty() ? path.generic_string() : relative.generic_string();
}

void MakeTextureReferencesModelRelative(ModelData& model, std::string_view modelDirectory) {
    for (ModelMaterial& material : model.materials) {
        for (std::string* texture : {&material.baseColorTexture, &material.normalTexture, &material.metallicTexture}) {
            *texture = TextureReferenceFromModel(modelDirectory, *texture);
        }
    }
}

void ResolveCookedTextureReferences(ModelData& model, std::string_view modelDirectory) {
    for (ModelMaterial& material : model.materials) {
        for (std::string* texture : {&material.baseColorTexture, &material.normalTexture, &material.metallicTexture}) {
            *texture = ResolveTexturePath(modelDirectory, *texture);
        }
    }
}

}  // namespace kavo::scene
