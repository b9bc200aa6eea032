#pragma once

#include <string>

#include "engine/scene/model_data.h"

namespace kavo::scene {

/// Suffix of a model's cooked sibling ("Models/ship.gltf" -> "Models/ship.gltf.kmesh").
inline constexpr const char* kCookedModelSuffix = ".kmesh";

/// One model from `path`: the cooked `<path>.kmesh` when it exists and parses,
/// otherwise the source file through the model importer. `loaded` is false
/// when neither could be read. Every file is read through the virtual file
/// system; nothing is cached between calls.
[[nodiscard]] ModelData LoadModel(const std::string& path);

/// The model of `<path>.kmesh`; `loaded` false (silently) when the file is
/// missing or empty, and with a warning when it is there but unusable.
[[nodiscard]] ModelData LoadCookedModel(const std::string& path);

/// True when the cooked sibling or the source file exists.
[[nodiscard]] bool ModelExists(const std::string& path);

}  // namespace kavo::scene
