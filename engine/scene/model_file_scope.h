#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/core/files/vfs.h"
#include "engine/scene/model_loader.h"

namespace kavo::scene {

/// The files one model import may read, and the folder its texture paths are
/// joined to. A content model reads content paths only (the file system
/// refuses absolute and climbing ones). A user model is read under its given
/// path, and every other file it names must resolve (links and ".." followed)
/// inside the root directory.
class ModelFileScope {
public:
    ModelFileScope(std::string modelPath, const ModelFiles& files);

    /// The path to read for a file the importer asks for; nothing when a user
    /// model names a file outside its root (with a warning unless quiet).
    [[nodiscard]] std::optional<std::string> Admit(std::string_view requested, bool quiet = false) const;
    [[nodiscard]] core::VfsPathSource Source() const { return m_source; }
    /// The model's folder as a content path: its own folder for a content
    /// model, its folder relative to the root for a user model.
    [[nodiscard]] const std::string& TextureDirectory() const { return m_textureDirectory; }

private:
    std::string m_modelPath;
    core::VfsPathSource m_source = core::VfsPathSource::Content;
    std::string m_root;  // resolved, generic form; user models only
    std::string m_textureDirectory;
};

}  // namespace kavo::scene
