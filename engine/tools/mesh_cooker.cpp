#include "engine/tools/mesh_cooker.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/platform/platform_file.h"
#include "engine/scene/kmsh_format.h"
#include "engine/scene/model_file_scope.h"
#include "engine/scene/model_loader.h"
#include "engine/scene/texture_path.h"
#include "engine/tools/cook_output.h"
#include "engine/tools/cook_settings.h"

namespace kavo::tools {
namespace {

namespace fs = std::filesystem;

// The model's path inside the tree being cooked ("Models/ship.gltf"), so the
// cooked bytes do not depend on where that tree lies: one project cooked in
// two checkouts gives the same file. Without a root, or for a model outside
// it, the model's own folder is the root.
std::string CookedModelName(const std::string& path, const std::string& root) {
    if (!root.empty()) {
        for (const bool resolve : {false, true}) {
            std::error_code ec;
            const fs::path model = resolve ? fs::weakly_canonical(path, ec) : fs::path(path).lexically_normal();
            const fs::path base = resolve ? fs::weakly_canonical(root, ec) : fs::path(root).lexically_normal();
            if (ec) {
                break;
            }
            const fs::path relative = model.lexically_relative(base);
            if (!relative.empty() && *relative.begin() != ".." && *relative.begin() != ".") {
                return relative.generic_string();
            }
        }
    }
    return fs::path(path).filename().string();
}

}  // namespace

bool CookMesh(std::string_view source, std::string_view destination) {
    const std::string path(source);
    scene::ModelFiles files;
    files.source = core::VfsPathSource::User;
    files.root = GetCookSettings().sourceRoot;
    scene::ModelData model = scene::LoadModel(path, files);
    if (!model.loaded) {
        core::Log(core::LogLevel::Error, "Asset", "CookMesh: failed to import '{}'", path);
        return false;
    }
    // The cooked tree may be read from anywhere (another root, a pak that
    // keeps the project under its own path): only a reference relative to
    // the model's folder names the same texture in all of them.
    scene::MakeTextureReferencesModelRelative(model, scene::ModelFileScope(path, files).TextureDirectory());
    model.name = CookedModelName(path, files.root);
    const std::vector<std::uint8_t> bytes = scene::SerializeModel(model);
    const std::string output = std::string(destination) + scene::kCookedModelSuffix;
    if (!WriteCookedFile(output, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
        core::Log(core::LogLevel::Error, "Asset", "CookMesh: failed to write '{}'", output);
        return false;
    }
    core::Log(core::LogLevel::Info, "Asset", "CookMesh: '{}' -> KMSH ({} meshes, {} clips, {} KB)", path,
              model.meshes.size(), model.clips.size(), bytes.size() / 1024);
    return true;
}

}  // namespace kavo::tools
