#pragma once

#include <string_view>

#include <assimp/material.h>

#include "engine/scene/model_data.h"

namespace kavo::scene {

/// The PBR description of one imported material: name, base colour (else the
/// diffuse colour), metallic and roughness factors and the base-colour (else
/// diffuse), normal and metalness textures, each resolved against the
/// model's directory (see ResolveTexturePath).
[[nodiscard]] ModelMaterial ConvertMaterial(const aiMaterial& material, std::string_view modelDirectory);

}  // namespace kavo::scene
