#pragma once

#include <cstddef>

#include <assimp/scene.h>
#include <glm/mat4x4.hpp>

#include "engine/rhi/mesh_data.h"
#include "engine/scene/assimp/assimp_skeleton.h"
#include "engine/scene/model_data.h"

namespace kavo::scene {

/// One vertex per source vertex in the engine's format (normal (0, 1, 0),
/// tangent (1, 0, 0) and colour white where the mesh lacks them; the tangent
/// only from meshes with bitangents too), then the indices of every triangle
/// in order. Faces of another size (points, lines) would be drawn as parts of
/// wrong triangles, so they are left out and counted in `leftOutFaces`.
[[nodiscard]] rhi::MeshData ConvertMesh(const aiMesh& mesh, std::size_t* leftOutFaces = nullptr);

/// Each mapped bone's weights go into the first free (exactly 0) of the
/// vertex's four slots; a fifth weight is dropped, weights of vertices past
/// the mesh and bones outside the map are skipped.
void ApplyBoneWeights(const aiMesh& mesh, const BoneMap& bones, rhi::MeshData& out);

/// Converts the node's meshes and then its children's, in order, appending to
/// model.meshes. world = parent x node transform. Meshes with bones keep their
/// own space and get their weights; others move to model space (normals and
/// tangents by the inverse transpose, winding kept under a mirroring
/// transform) and, in rigid mode, are bound fully to the node's bone, whose
/// inverse bind becomes the inverse of world. A mesh with no triangle left is
/// skipped; the faces left out are added to `leftOutFaces`.
void ProcessNode(const aiScene& scene, const aiNode& node, const glm::mat4& parent, bool rigid, const BoneMap& bones,
                 ModelData& model, std::size_t& leftOutFaces);

}  // namespace kavo::scene
