#pragma once

#include <string>

#include "engine/core/files/vfs.h"
#include "engine/scene/model_data.h"

namespace kavo::scene {

/// Suffix of a model's cooked sibling ("Models/ship.gltf" -> "Models/ship.gltf.kmesh").
inline constexpr const char* kCookedModelSuffix = ".kmesh";

/// Where a model's files come from. By default the model path is a content
/// path, and so is every file the model names (buffers, material libraries).
/// A user-chosen model path (the cooker's walk: absolute, or climbing) is read
/// as given, while the files it names must still lie inside `root`, a
/// directory (empty: the model's own folder); texture paths are then recorded
/// relative to `root`, as content paths.
struct ModelFiles {
    core::VfsPathSource source = core::VfsPathSource::Content;
    std::string root;  // user paths only
};

/// One model from `path`: the cooked `<path>.kmesh` when it exists and parses,
/// otherwise the source file through the model importer. `loaded` is false
/// when neither could be read. Every file is read through the virtual file
/// system; nothing is cached between calls.
[[nodiscard]] ModelData LoadModel(const std::string& path, const ModelFiles& files = {});

/// The model of `<path>.kmesh`; `loaded` false (silently) when the file is
/// missing or empty, and with a warning when it is there but unusable. The
/// file names its textures relative to its own folder; they come back joined
/// with the model's folder, as an import of the source gives them.
[[nodiscard]] ModelData LoadCookedModel(const std::string& path, const ModelFiles& files = {});

/// True when the cooked sibling or the source file exists.
[[nodiscard]] bool ModelExists(const std::string& path);

}  // namespace kavo::scene
