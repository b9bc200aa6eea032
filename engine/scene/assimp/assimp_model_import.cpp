#include "engine/scene/assimp/assimp_model_import.h"

#include <filesystem>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include "engine/core/log.h"
#include "engine/scene/assimp/assimp_animations.h"
#include "engine/scene/assimp/assimp_materials.h"
#include "engine/scene/assimp/assimp_meshes.h"
#include "engine/scene/assimp/assimp_skeleton.h"
#include "engine/scene/assimp/vfs_io_system.h"

namespace kavo::scene {
namespace {

using core::Log;
using core::LogLevel;

static_assert(kModelImportFlags == (aiProcess_CalcTangentSpace | aiProcess_JoinIdenticalVertices |
                                    aiProcess_Triangulate | aiProcess_GenNormals | aiProcess_LimitBoneWeights |
                                    aiProcess_OptimizeMeshes | aiProcess_FlipUVs | aiProcess_FlipWindingOrder));

bool SomeMeshHasBones(const aiScene& scene) {
    for (unsigned m = 0; m < scene.mNumMeshes; ++m) {
        const aiMesh* mesh = scene.mMeshes[m];
        if (mesh != nullptr && mesh->mBones != nullptr && mesh->mNumBones > 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

ModelData ImportModelWithAssimp(const std::string& path) {
    ModelData model;
    model.name = path;
    Assimp::Importer importer;
    importer.SetIOHandler(new VfsIOSystem());  // the importer owns and deletes it
    const aiScene* scene = importer.ReadFile(path, kModelImportFlags);
    if (scene == nullptr || (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE) != 0 || scene->mRootNode == nullptr) {
        Log(LogLevel::Error, "Rendering", "Assimp failed to load '{}': {}", path, importer.GetErrorString());
        return model;
    }
    const std::string directory = std::filesystem::path(path).parent_path().generic_string();

    for (unsigned i = 0; i < scene->mNumMaterials; ++i) {
        if (scene->mMaterials[i] != nullptr) {
            model.materials.push_back(ConvertMaterial(*scene->mMaterials[i], directory));
        } else {
            model.materials.emplace_back();
        }
    }

    BoneMap bones;
    bool rigid = false;
    if (SomeMeshHasBones(*scene)) {
        BuildSkeletonFromBones(*scene, model.skeleton, bones);
        ResolveBoneParents(*scene->mRootNode, -1, model.skeleton, bones);
        model.hasSkeleton = true;
        Log(LogLevel::Info, "Rendering", "  Skeleton: {} bones", model.skeleton.boneCount);
    } else if (scene->mNumAnimations > 0) {
        BuildNodeSkeleton(*scene->mRootNode, model.skeleton, bones);
        ResolveBoneParents(*scene->mRootNode, -1, model.skeleton, bones);
        model.hasSkeleton = true;
        rigid = true;
        Log(LogLevel::Info, "Rendering", "  Node skeleton (rigid parts): {} bones", model.skeleton.boneCount);
    }

    ProcessNode(*scene, *scene->mRootNode, glm::mat4(1.0f), rigid, bones, model);
    if (scene->mNumAnimations > 0 && !bones.empty()) {
        ConvertAnimations(*scene, bones, model);
    }
    model.loaded = true;
    Log(LogLevel::Info, "Rendering", "Loaded model '{}': {} meshes, {} materials, {} animations", path,
        model.meshes.size(), model.materials.size(), scene->mNumAnimations);
    return model;
}

}  // namespace kavo::scene
