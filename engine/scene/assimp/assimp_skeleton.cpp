/*
 * Builds a model's bone list and the map from full names to bone indices, then fills in hierarchy
 * and local transforms. One of the two Build functions gives each new name the next index, up to
 * kMaxBones, with parent -1 as a placeholder. ResolveBoneParents then walks the node tree and
 * replaces the placeholders, so it has to run second; a bone whose name matches no node keeps
 * parent -1.
 */
#include "engine/scene/assimp/assimp_skeleton.h"

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <glm/mat3x3.hpp>
#include <glm/matrix.hpp>

#include "engine/core/log.h"

namespace kavo::scene {

// A translation (2, 3, 4) sits in a4, b4, c4 and comes out as column 3, where ResolveBoneParents
// reads it.
glm::mat4 ToGlm(const aiMatrix4x4& matrix) {
    // aiMatrix4x4 stores rows a, b, c, d; read as columns, that is the transpose.
    return glm::transpose(glm::make_mat4(&matrix.a1));
}

void BuildSkeletonFromBones(const aiScene& scene, Skeleton& skeleton, BoneMap& bones) {
    std::uint32_t count = 0;
    for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
        const aiMesh* mesh = scene.mMeshes[m];
        if (mesh == nullptr || mesh->mBones == nullptr) {
            continue;
        }
        for (unsigned b = 0; b < mesh->mNumBones; ++b) {
            const aiBone* bone = mesh->mBones[b];
            if (bone == nullptr) {
                continue;
            }
            const std::string name(bone->mName.C_Str(), bone->mName.length);
            // A bone shared by several meshes gets one entry, with the offset matrix of the mesh
            // met first.
            if (bones.contains(name)) {
                continue;
            }
            if (count >= kMaxBones) {
                core::Log(core::LogLevel::Warning, "Rendering", "Skeleton exceeds max bones ({}), truncating",
                          kMaxBones);
                // Leaves this mesh only; later meshes are still visited but can add no bone.
                break;
            }
            bones.emplace(name, static_cast<std::int32_t>(count));
            Bone& record = skeleton.bones[count];
            SetBoneName(record, name);
            record.parent = -1;
            skeleton.inverseBind[count] = ToGlm(bone->mOffsetMatrix);
            ++count;
        }
    }
    skeleton.boneCount = count;
}

void BuildNodeSkeleton(const aiNode& node, Skeleton& skeleton, BoneMap& bones) {
    const std::string name(node.mName.C_Str(), node.mName.length);
    if (!bones.contains(name) && skeleton.boneCount < kMaxBones) {
        const std::uint32_t index = skeleton.boneCount++;
        bones.emplace(name, static_cast<std::int32_t>(index));
        Bone& record = skeleton.bones[index];
        SetBoneName(record, name);
        record.parent = -1;
        skeleton.inverseBind[index] = glm::mat4(1.0f);
    }
    for (unsigned c = 0; c < node.mNumChildren; ++c) {
        if (node.mChildren[c] != nullptr) {
            BuildNodeSkeleton(*node.mChildren[c], skeleton, bones);
        }
    }
}

void ResolveBoneParents(const aiNode& node, std::int32_t parent, Skeleton& skeleton, const BoneMap& bones) {
    // A node without a bone passes its own parent on: with Hips = 0, an unmapped node below it and
    // Spine = 1 below that, Spine gets parent 0.
    std::int32_t childParent = parent;
    const auto found = bones.find(std::string(node.mName.C_Str(), node.mName.length));
    if (found != bones.end()) {
        const std::int32_t index = found->second;
        Bone& bone = skeleton.bones[static_cast<std::size_t>(index)];
        bone.parent = parent;
        const glm::mat4 local = ToGlm(node.mTransformation);
        bone.translation = glm::vec3(local[3]);
        glm::mat3 rotation(local);
        // The column lengths are the scale: (0, 2, 0) gives 2 and becomes (0, 1, 0). quat_cast
        // expects unit columns, so the division comes first.
        for (int axis = 0; axis < 3; ++axis) {
            bone.scale[axis] = glm::length(rotation[axis]);
            // A collapsed axis keeps its column rather than dividing by zero.
            if (bone.scale[axis] > 0.0f) {
                rotation[axis] /= bone.scale[axis];
            }
        }
        bone.rotation = glm::quat_cast(rotation);
        childParent = index;
    }
    for (unsigned c = 0; c < node.mNumChildren; ++c) {
        if (node.mChildren[c] != nullptr) {
            ResolveBoneParents(*node.mChildren[c], childParent, skeleton, bones);
        }
    }
}

}  // namespace kavo::scene
