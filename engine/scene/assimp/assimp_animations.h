#pragma once

#include <assimp/scene.h>

#include "engine/scene/assimp/assimp_skeleton.h"
#include "engine/scene/model_data.h"

namespace kavo::scene {

/// Appends one clip per animation of the scene ("Animation_<i>" when
/// unnamed; 24 ticks per second when the file gives none). Channels of nodes
/// outside the bone map are dropped; keys are paired by their position in the
/// position, rotation and scale arrays, and a missing key takes the bone's
/// bind value.
void ConvertAnimations(const aiScene& scene, const BoneMap& bones, ModelData& model);

}  // namespace kavo::scene
