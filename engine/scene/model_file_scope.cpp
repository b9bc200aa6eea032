/*
 * Decides which paths a model import may read and which folder its texture paths are joined to.
 * The constructor settles the root and texture folder once, and Admit then compares each requested
 * user path, resolved, with that root.
 */
#include "engine/scene/model_file_scope.h"

#include <filesystem>
#include <system_error>

#include "engine/core/files/content_path.h"
#include "engine/core/log.h"

namespace kavo::scene {
namespace {

namespace fs = std::filesystem;

// Absolute, with "..", "." and links resolved as far as the path exists.
fs::path Resolve(const fs::path& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    if (error) {
        absolute = path;
    }
    fs::path resolved = fs::weakly_canonical(absolute, error);
    return error ? absolute.lexically_normal() : resolved;
}

// Compares whole path components, not characters: "/a/bc" seen from "/a/b" is "../bc" and is
// refused, while the root itself gives "." and counts as inside.
bool IsInside(const fs::path& path, const fs::path& root) {
    const fs::path relative = path.lexically_relative(root);
    return !relative.empty() && *relative.begin() != ".." && !relative.is_absolute();
}

}  // namespace

ModelFileScope::ModelFileScope(std::string modelPath, const ModelFiles& files)
    : m_modelPath(std::move(modelPath)), m_source(files.source) {
    const fs::path model(core::NormalizeVfsPath(m_modelPath));
    if (m_source == core::VfsPathSource::Content) {
        m_textureDirectory = model.parent_path().generic_string();
        return;
    }
    const fs::path root = Resolve(files.root.empty() ? model.parent_path() : fs::path(files.root));
    m_root = root.generic_string();
    const fs::path folder = Resolve(model.parent_path());
    // Equal paths would give "." as the relative form, but the texture folder has to be empty
    // here.
    if (folder == root) {
        m_textureDirectory.clear();
    } else if (IsInside(folder, root)) {
        // Root "/p/assets" and folder "/p/assets/ships" give "ships"; a folder outside the root
        // leaves the member empty.
        m_textureDirectory = folder.lexically_relative(root).generic_string();
    }
}

std::optional<std::string> ModelFileScope::Admit(std::string_view requested, bool quiet) const {
    std::string path = core::NormalizeVfsPath(requested);
    // The model's own path passes even when it lies outside the root.
    if (m_source == core::VfsPathSource::Content || path == core::NormalizeVfsPath(m_modelPath)) {
        return path;
    }
    if (!IsInside(Resolve(path), fs::path(m_root))) {
        if (quiet) {
            return std::nullopt;
        }
        core::Log(core::LogLevel::Warning, "Rendering", "Model '{}' names '{}', which lies outside '{}'; not read",
                  m_modelPath, path, m_root);
        return std::nullopt;
    }
    return path;
}

}  // namespace kavo::scene
