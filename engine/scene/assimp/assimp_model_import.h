#pragma once

#include <string>

#include "engine/scene/model_data.h"
#include "engine/scene/model_loader.h"

namespace kavo::scene {

/// Post-processing asked of the importer: tangent space, joined identical
/// vertices, triangles, generated normals, at most four weights per vertex,
/// merged meshes, UVs flipped to top-left origin and the winding flipped.
inline constexpr unsigned kModelImportFlags = 0x1A0022B;

/// The source import step of LoadModel: reads the model and every file it
/// names through the virtual file system, within what `files` admits (see
/// ModelFiles), and converts the scene (materials,
/// skeleton from bones or, for animated scenes without bones, from nodes in
/// rigid mode, the meshes in node order, the animations). The result's name
/// is the path; `loaded` is false (with one error line giving the importer's
/// reason) when the file cannot be imported.
[[nodiscard]] ModelData ImportModelWithAssimp(const std::string& path, const ModelFiles& files = {});

}  // namespace kavo::scene
