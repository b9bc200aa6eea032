#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include <assimp/matrix4x4.h>
#include <assimp/scene.h>
#include <glm/mat4x4.hpp>

#include "engine/scene/model_data.h"

namespace kavo::scene {

/// Full bone or node name -> bone index, for one import.
using BoneMap = std::unordered_map<std::string, std::int32_t>;

/// The same matrix in GLM's column-major layout (Assimp's is row-major).
[[nodiscard]] glm::mat4 ToGlm(const aiMatrix4x4& matrix);

/// One bone per distinct bone name over the scene's meshes, in mesh and bone
/// order, with its offset matrix as inverse bind. Past 256 bones the rest of
/// a mesh's new bones are dropped with one warning per such mesh.
void BuildSkeletonFromBones(const aiScene& scene, Skeleton& skeleton, BoneMap& bones);

/// One bone per distinct node name, pre-order from the node, identity inverse
/// bind; nodes past 256 are ignored silently. For animated scenes without bones.
void BuildNodeSkeleton(const aiNode& node, Skeleton& skeleton, BoneMap& bones);

/// Pre-order: each mapped node's bone gets the incoming parent and the node's
/// local transform split into translation, rotation and scale.
void ResolveBoneParents(const aiNode& node, std::int32_t parent, Skeleton& skeleton, const BoneMap& bones);

}  // namespace kavo::scene
