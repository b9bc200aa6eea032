/*
 * Loads a model from its cooked sibling, or through the importer when that gives nothing. The
 * loaded flag carries the outcome from one step to the next, so LoadCookedModel has to leave it
 * false on each failure.
 */
#include "engine/scene/model_loader.h"

#include "engine/core/files/vfs.h"
#include "engine/core/log.h"
#include "engine/scene/assimp/assimp_model_import.h"
#include "engine/scene/kmsh_format.h"
#include "engine/scene/model_file_scope.h"
#include "engine/scene/texture_path.h"

namespace kavo::scene {

using core::Log;
using core::LogLevel;

ModelData LoadCookedModel(const std::string& path, const ModelFiles& files) {
    const auto bytes = core::VFS::Get().ReadFile(path + kCookedModelSuffix, files.source);
    if (!bytes || bytes->empty()) {
        return {};
    }
    ModelData model = DeserializeModel(bytes->data(), bytes->size());
    if (!model.loaded) {
        Log(LogLevel::Warning, "Rendering", "Cooked model '{}.kmesh' unusable; falling back to source", path);
        // A fresh model is returned so that nothing partly parsed reaches the caller.
        return {};
    }
    // For a user model at "/p/ships/a.gltf" with root "/p", the folder joined here is "ships".
    ResolveCookedTextureReferences(model, ModelFileScope(path, files).TextureDirectory());
    Log(LogLevel::Info, "Rendering", "Loaded cooked model: {}.kmesh ({} meshes, {} clips)", path,
        model.meshes.size(), model.clips.size());
    return model;
}

ModelData LoadModel(const std::string& path, const ModelFiles& files) {
    ModelData cooked = LoadCookedModel(path, files);
    if (cooked.loaded) {
        return cooked;
    }
    return ImportModelWithAssimp(path, files);
}

bool ModelExists(const std::string& path) {
    const core::VFS& vfs = core::VFS::Get();
    // Presence only: LoadModel can still return loaded false for a file that does not parse.
    return vfs.Exists(path + kCookedModelSuffix) || vfs.Exists(path);
}

}  // namespace kavo::scene
