/*
 * Converts assimp meshes into engine meshes and walks the node tree to place them. ProcessNode
 * accumulates the transform from parent to child, converts each mesh a node names, and then either
 * attaches bone weights or bakes the node's transform into the vertices. In rigid mode a baked
 * mesh is also bound whole to the bone named after its node. The bone map and skeleton must be
 * ready first, because they are looked up and partly written here.
 */
#include "engine/scene/assimp/assimp_meshes.h"

#include <utility>

#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>

namespace kavo::scene {
namespace {

// A zero-length result is returned as it is, since dividing by its length would give NaN.
glm::vec3 TransformDirection(const glm::mat3& matrix, const glm::vec3& direction) {
    const glm::vec3 moved = matrix * direction;
    const float length = glm::length(moved);
    return length > 0.0f ? moved / length : moved;
}

}  // namespace

// Vertices keep assimp's order and count, which lets ApplyBoneWeights use assimp's vertex ids
// directly. Missing attributes get fixed defaults: normal +y, tangent +x, white colour and zero
// texture coordinates. Only the first texture coordinate set and the first colour set are read.
rhi::MeshData ConvertMesh(const aiMesh& mesh, std::size_t* leftOutFaces) {
    rhi::MeshData out;
    out.vertices.resize(mesh.mNumVertices);
    const bool normals = mesh.mNormals != nullptr;
    const bool tangents = mesh.mTangents != nullptr && mesh.mBitangents != nullptr;
    const aiVector3D* uvs = mesh.mTextureCoords[0];
    const aiColor4D* colours = mesh.mColors[0];
    for (unsigned v = 0; v < mesh.mNumVertices; ++v) {
        rhi::MeshVertex& vertex = out.vertices[v];
        const aiVector3D& p = mesh.mVertices[v];
        vertex.position = {p.x, p.y, p.z};
        vertex.normal = normals ? glm::vec3(mesh.mNormals[v].x, mesh.mNormals[v].y, mesh.mNormals[v].z)
                                : glm::vec3(0.0f, 1.0f, 0.0f);
        vertex.texCoord = uvs != nullptr ? glm::vec2(uvs[v].x, uvs[v].y) : glm::vec2(0.0f);
        vertex.tangent = tangents ? glm::vec3(mesh.mTangents[v].x, mesh.mTangents[v].y, mesh.mTangents[v].z)
                                  : glm::vec3(1.0f, 0.0f, 0.0f);
        vertex.color = colours != nullptr ? glm::vec4(colours[v].r, colours[v].g, colours[v].b, colours[v].a)
                                          : glm::vec4(1.0f);
        // Zero weights mark all four slots as free for ApplyBoneWeights.
        vertex.boneIndices = glm::uvec4(0u);
        vertex.boneWeights = glm::vec4(0.0f);
    }
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
        const aiFace& face = mesh.mFaces[f];
        // Only triangles are kept. The counter is added to, never reset, so one counter can serve
        // many meshes.
        if (face.mNumIndices != 3 || face.mIndices == nullptr) {
            if (leftOutFaces != nullptr) {
                ++*leftOutFaces;
            }
            continue;
        }
        out.indices.insert(out.indices.end(), face.mIndices, face.mIndices + 3);
    }
    return out;
}

// Expects out to come straight from ConvertMesh for the same mesh. Each influence goes into the
// vertex's first slot of weight 0, so the first four non-zero weights in bone order are kept and
// later ones are dropped. Weights are stored as given, without rescaling their sum.
void ApplyBoneWeights(const aiMesh& mesh, const BoneMap& bones, rhi::MeshData& out) {
    const auto vertexCount = static_cast<unsigned>(out.vertices.size());
    for (unsigned b = 0; b < mesh.mNumBones; ++b) {
        const aiBone* bone = mesh.mBones[b];
        if (bone == nullptr) {
            continue;
        }
        const auto found = bones.find(std::string(bone->mName.C_Str(), bone->mName.length));
        if (found == bones.end()) {
            continue;
        }
        for (unsigned w = 0; w < bone->mNumWeights; ++w) {
            const aiVertexWeight& weight = bone->mWeights[w];
            // Skips ids beyond the vertex array, which would otherwise write out of bounds.
            if (weight.mVertexId >= vertexCount) {
                continue;
            }
            rhi::MeshVertex& vertex = out.vertices[weight.mVertexId];
            for (int slot = 0; slot < 4; ++slot) {
                if (vertex.boneWeights[slot] == 0.0f) {
                    vertex.boneWeights[slot] = weight.mWeight;
                    vertex.boneIndices[slot] = static_cast<std::uint32_t>(found->second);
                    break;
                }
            }
        }
    }
}

void ProcessNode(const aiScene& scene, const aiNode& node, const glm::mat4& parent, bool rigid, const BoneMap& bones,
                 ModelData& model, std::size_t& leftOutFaces) {
    // Parent on the left: a point goes through the node's own transform first, then its
    // ancestors'.
    const glm::mat4 world = parent * ToGlm(node.mTransformation);
    std::int32_t rigidBone = -1;
    if (rigid) {
        const auto found = bones.find(std::string(node.mName.C_Str(), node.mName.length));
        rigidBone = found != bones.end() ? found->second : -1;
    }
    const glm::mat3 linear(world);
    // Zero means the matrix has no inverse; a negative value means the node mirrors its meshes.
    // Normals need the inverse transpose to stay perpendicular under uneven scale: with scale (2,
    // 1, 1), normal (1, 1, 0) becomes (0.5, 1, 0) before it is normalised.
    const float determinant = glm::determinant(linear);
    // Without an inverse (a collapsed axis) directions keep their values.
    const glm::mat3 normalMatrix = determinant != 0.0f ? glm::transpose(glm::inverse(linear)) : glm::mat3(1.0f);

    for (unsigned i = 0; i < node.mNumMeshes; ++i) {
        const unsigned index = node.mMeshes[i];
        if (index >= scene.mNumMeshes || scene.mMeshes[index] == nullptr) {
            continue;  // a node naming a mesh the scene does not hold
        }
        const aiMesh& source = *scene.mMeshes[index];
        ModelMesh mesh;
        mesh.mesh = ConvertMesh(source, &leftOutFaces);
        if (mesh.mesh.indices.empty()) {
            continue;  // only points or lines: nothing to draw
        }
        mesh.materialIndex = source.mMaterialIndex;
        mesh.name.assign(source.mName.C_Str(), source.mName.length);
        // Meshes with bones stay in mesh space, where assimp's bone offset matrices start, so the
        // node transform is not baked into them.
        if (source.mBones != nullptr && source.mNumBones > 0) {
            ApplyBoneWeights(source, bones, mesh.mesh);
            mesh.skinned = true;
        } else {
            for (rhi::MeshVertex& vertex : mesh.mesh.vertices) {
                vertex.position = glm::vec3(world * glm::vec4(vertex.position, 1.0f));
                if (determinant != 0.0f) {
                    vertex.normal = TransformDirection(normalMatrix, vertex.normal);
                    vertex.tangent = TransformDirection(normalMatrix, vertex.tangent);
                }
            }
            // Mirroring reverses the winding, so two corners of each triangle are swapped to
            // restore it: 0, 1, 2 becomes 0, 2, 1.
            if (determinant < 0.0f) {
                std::vector<std::uint32_t>& indices = mesh.mesh.indices;
                for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
                    std::swap(indices[t + 1], indices[t + 2]);
                }
            }
            // The vertices are already in model space, so the inverse bind matrix must be the
            // inverse of world: it takes them back to the node's space before the bone's pose
            // moves them. Weight 1 in the first slot makes the whole mesh follow this one bone.
            if (rigid && rigidBone >= 0) {
                for (rhi::MeshVertex& vertex : mesh.mesh.vertices) {
                    vertex.boneIndices[0] = static_cast<std::uint32_t>(rigidBone);
                    vertex.boneWeights[0] = 1.0f;
                }
                model.skeleton.inverseBind[static_cast<std::size_t>(rigidBone)] = glm::inverse(world);
                mesh.skinned = true;
            }
        }
        model.meshes.push_back(std::move(mesh));
    }
    // Children are visited even when this node has no usable mesh, since its transform still
    // applies to them.
    for (unsigned c = 0; c < node.mNumChildren; ++c) {
        if (node.mChildren[c] != nullptr) {
            ProcessNode(scene, *node.mChildren[c], world, rigid, bones, model, leftOutFaces);
        }
    }
}

}  // namespace kavo::scene
