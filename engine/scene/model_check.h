#pragma once

#include <optional>
#include <string>

#include "engine/scene/model_data.h"

namespace kavo::scene {

/// The first reference of an imported model that points outside what it
/// refers to: a triangle index past its mesh's vertices, a material index
/// past the materials, a weighted bone index past the skeleton. Nothing when
/// every reference is in range. The text names the mesh and the values.
[[nodiscard]] std::optional<std::string> FindModelFault(const ModelData& model);

}  // namespace kavo::scene
