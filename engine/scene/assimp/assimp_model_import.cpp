/*
 * Loads a model file through Assimp and converts the scene into a ModelData in fixed steps:
 * materials, skeleton, meshes, animations, then a check of the references. The skeleton step fills
 * the bone map that the mesh and animation steps are given, so it has to run before them. Each
 * failure logs one error and returns a result that holds just the path as its name; `loaded` turns
 * true at the very end.
 */
#include "engine/scene/assimp/assimp_model_import.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include "engine/core/log.h"
#include "engine/scene/assimp/assimp_animations.h"
#include "engine/scene/assimp/assimp_materials.h"
#include "engine/scene/assimp/assimp_meshes.h"
#include "engine/scene/assimp/assimp_skeleton.h"
#include "engine/scene/assimp/vfs_io_system.h"
#include "engine/scene/model_check.h"
#include "engine/scene/model_file_scope.h"

namespace kavo::scene {
namespace {

using core::Log;
using core::LogLevel;

// The header gives the flags as a bare number; this stops the build when the number and the named
// flags differ.
static_assert(kModelImportFlags == (aiProcess_CalcTangentSpace | aiProcess_JoinIdenticalVertices |
                                    aiProcess_Triangulate | aiProcess_GenNormals | aiProcess_LimitBoneWeights |
                                    aiProcess_OptimizeMeshes | aiProcess_FlipUVs | aiProcess_FlipWindingOrder));

// One mesh with bones is enough to choose the skinned path for the whole scene.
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

ModelData ImportModelWithAssimp(const std::string& path, const ModelFiles& files) {
    ModelData model;
    model.name = path;
    const ModelFileScope scope(path, files);
    // Declared after the scope and so destroyed before it: the importer owns an IO system that
    // refers to the scope. The scene belongs to the importer too and is gone once this function
    // returns.
    Assimp::Importer importer;
    importer.SetIOHandler(new VfsIOSystem(scope));  // the importer owns and deletes it
    const aiScene* scene = importer.ReadFile(path, kModelImportFlags);
    // Assimp can return a scene marked incomplete, for example one without meshes; it is refused
    // like a null one.
    if (scene == nullptr || (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE) != 0 || scene->mRootNode == nullptr) {
        Log(LogLevel::Error, "Rendering", "Assimp failed to load '{}': {}", path, importer.GetErrorString());
        return model;
    }
    const std::string& directory = scope.TextureDirectory();

    for (unsigned i = 0; i < scene->mNumMaterials; ++i) {
        if (scene->mMaterials[i] != nullptr) {
            model.materials.push_back(ConvertMaterial(*scene->mMaterials[i], directory));
        } else {
            // An empty material keeps the positions, as Assimp meshes name materials by index:
            // with a null at index 1, material 2 is still entry 2.
            model.materials.emplace_back();
        }
    }

    BoneMap bones;
    bool rigid = false;
    if (SomeMeshHasBones(*scene)) {
        BuildSkeletonFromBones(*scene, model.skeleton, bones);
        // Needs the filled map, since only mapped nodes get a parent and a local transform; -1
        // means no bone above the root.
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

    std::size_t leftOutFaces = 0;
    ProcessNode(*scene, *scene->mRootNode, glm::mat4(1.0f), rigid, bones, model, leftOutFaces);
    // A model with nothing to draw is a failed import, so the cook fails the
    // file instead of writing a model every later load refuses.
    if (model.meshes.empty()) {
        Log(LogLevel::Error, "Rendering", "Assimp failed to load '{}': {}", path,
            leftOutFaces > 0 ? "no triangles, only points or lines" : "no meshes");
        // A fresh result, so that materials and bones already converted do not leave with a failed
        // import.
        ModelData refused;
        refused.name = path;
        return refused;
    }
    if (leftOutFaces > 0) {
        Log(LogLevel::Warning, "Rendering", "Model '{}': left out {} faces that are not triangles (points or lines)",
            path, leftOutFaces);
    }
    if (scene->mNumAnimations > 0 && !bones.empty()) {
        ConvertAnimations(*scene, bones, model);
    }
    // What the importer hands over is used as indices further on (uploads,
    // cooked files, tints): one reference out of range and the model is refused.
    if (const std::optional<std::string> fault = FindModelFault(model)) {
        Log(LogLevel::Error, "Rendering", "Assimp failed to load '{}': {}", path, *fault);
        ModelData refused;
        refused.name = path;
        return refused;
    }
    model.loaded = true;
    Log(LogLevel::Info, "Rendering", "Loaded model '{}': {} meshes, {} materials, {} animations", path,
        model.meshes.size(), model.materials.size(), scene->mNumAnimations);
    return model;
}

}  // namespace kavo::scene
