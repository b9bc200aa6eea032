/*
 * Turns the model path in a MeshAsset component into a renderer mesh and an optional texture.
 * UpdateMeshAssets finds the entities not yet handled and calls ImportMeshAsset, which merges the
 * model's meshes into one double-sided mesh and uploads it. Results are cached by path, so
 * entities naming the same model share one mesh slot. The cached ids mean something only to the
 * renderer that issued them, so the caches are emptied when a different renderer serial appears.
 */
#include "engine/scene/mesh_assets.h"

#include <cstring>
#include <unordered_map>
#include <vector>

#include "engine/core/components/render_components.h"
#include "engine/core/ecs/world.h"
#include "engine/core/files/vfs.h"
#include "engine/core/log.h"
#include "engine/rhi/renderer.h"
#include "engine/scene/model_loader.h"

namespace kavo::scene {
namespace {

using core::Log;
using core::LogLevel;

// Both caches belong to one renderer object, told apart by its serial (an
// address could be reused by a later renderer).
struct MeshAssetCaches {
    std::uint64_t rendererSerial = 0;
    // Holds failed imports as well as good ones, keyed by model path.
    std::unordered_map<std::string, MeshAssetImportResult> imports;
    // Keyed by texture path, so different models using the same texture share one id.
    std::unordered_map<std::string, std::uint32_t> textures;
};

MeshAssetCaches& Caches() {
    static MeshAssetCaches caches;
    return caches;
}

// Storing failures too means a missing or broken model is tried, and its warning logged, once per
// path until the caches are cleared.
MeshAssetImportResult Remember(MeshAssetCaches& caches, const std::string& path, const MeshAssetImportResult& result) {
    caches.imports[path] = result;
    return result;
}

}  // namespace

bool HasLoadableTexture(const std::string& path) {
    const core::VFS& vfs = core::VFS::Get();
    // Each suffix is added after the full name, so "wood.png" also matches "wood.png.dds"; the
    // empty one tests the path itself.
    for (const char* suffix : {"", ".dds", ".astc.ktx2", ".etc2.ktx2"}) {
        if (vfs.Exists(path + suffix)) {
            return true;
        }
    }
    return false;
}

// Adds a back face for each triangle, using copied vertices with reversed normals. A quad of 4
// vertices and 6 indices becomes 8 and 12, and triangle (0, 1, 2) gains (4, 6, 5). Swapping the
// last two corners reverses the winding, so the copy faces the other way.
void MakeDoubleSided(rhi::MeshData& mesh) {
    const auto vertexCount = static_cast<std::uint32_t>(mesh.vertices.size());
    const std::size_t triangleCount = mesh.indices.size() / 3;
    mesh.vertices.reserve(static_cast<std::size_t>(vertexCount) * 2);
    for (std::uint32_t i = 0; i < vertexCount; ++i) {
        rhi::MeshVertex copy = mesh.vertices[i];
        copy.normal = -copy.normal;
        mesh.vertices.push_back(copy);
    }
    mesh.indices.reserve(mesh.indices.size() + triangleCount * 3);
    for (std::size_t t = 0; t < triangleCount; ++t) {
        const std::uint32_t a = mesh.indices[t * 3];
        const std::uint32_t b = mesh.indices[t * 3 + 1];
        const std::uint32_t c = mesh.indices[t * 3 + 2];
        mesh.indices.push_back(a + vertexCount);
        mesh.indices.push_back(c + vertexCount);
        mesh.indices.push_back(b + vertexCount);
    }
}

// Only the records are dropped; the renderer is not called. The next import of a path loads the
// model again and asks for a new mesh slot.
void ClearMeshAssetCaches() {
    MeshAssetCaches& caches = Caches();
    caches.imports.clear();
    caches.textures.clear();
}

MeshAssetImportResult ImportMeshAsset(rhi::Renderer& renderer, const std::string& modelPath) {
    MeshAssetCaches& caches = Caches();
    if (caches.rendererSerial != renderer.GetInstanceSerial()) {
        caches.imports.clear();
        caches.textures.clear();
        caches.rendererSerial = renderer.GetInstanceSerial();
    }
    if (const auto cached = caches.imports.find(modelPath); cached != caches.imports.end()) {
        return cached->second;
    }

    MeshAssetImportResult result;
    if (!ModelExists(modelPath)) {
        Log(LogLevel::Warning, "Rendering", "MeshAsset: model '{}' not found", modelPath);
        return Remember(caches, modelPath, result);
    }
    const ModelData model = LoadModel(modelPath);
    if (!model.loaded || model.meshes.empty()) {
        Log(LogLevel::Warning, "Rendering", "MeshAsset: '{}' failed to load", modelPath);
        return Remember(caches, modelPath, result);
    }

    // The result carries a single texture id, so the first material whose base colour texture can
    // be found supplies it for the whole merged mesh.
    std::string texturePath;
    for (const ModelMaterial& material : model.materials) {
        if (!material.baseColorTexture.empty() && HasLoadableTexture(material.baseColorTexture)) {
            texturePath = material.baseColorTexture;
            break;
        }
    }

    rhi::MeshData merged;
    for (const ModelMesh& mesh : model.meshes) {
        const auto base = static_cast<std::uint32_t>(merged.vertices.size());
        glm::vec4 tint(1.0f);
        // Without a texture, each mesh's material colour is multiplied into its vertex colours,
        // which keeps the materials distinct after merging. A material index out of range leaves
        // the tint white.
        if (texturePath.empty() && mesh.materialIndex < model.materials.size()) {
            tint = model.materials[mesh.materialIndex].baseColor;
        }
        for (rhi::MeshVertex vertex : mesh.mesh.vertices) {
            vertex.color *= tint;
            merged.vertices.push_back(vertex);
        }
        for (const std::uint32_t index : mesh.mesh.indices) {
            // Indices are local to their mesh, so they shift by the vertices merged before it:
            // after a mesh of 100 vertices, index 5 becomes 105.
            merged.indices.push_back(index + base);
        }
    }
    // Taken before the vertices are doubled, so the log shows the model's own count.
    const std::size_t sourceVertices = merged.vertices.size();
    MakeDoubleSided(merged);

    const std::uint32_t slot = renderer.AllocateRuntimeMesh(merged, false);
    if (slot == rhi::Renderer::kNoMeshSlot) {
        Log(LogLevel::Warning, "Rendering", "MeshAsset: no runtime mesh slot left for '{}'", modelPath);
        return Remember(caches, modelPath, result);
    }
    result.meshId = static_cast<std::int32_t>(slot);

    if (!texturePath.empty()) {
        auto texture = caches.textures.find(texturePath);
        if (texture == caches.textures.end()) {
            texture = caches.textures.emplace(texturePath, renderer.LoadTexture(texturePath, true)).first;
        }
        result.textureId = texture->second;
    }
    result.ok = true;
    Log(LogLevel::Info, "Rendering", "MeshAsset: imported '{}' -> mesh {} ({} verts, {} submeshes{})", modelPath,
        result.meshId, sourceVertices, model.meshes.size(), texturePath.empty() ? "" : ", textured");
    return Remember(caches, modelPath, result);
}

void UpdateMeshAssets(core::World& world, rhi::Renderer& renderer) {
    // Entities are gathered first so that components are added only after the ForEach walk has
    // ended.
    std::vector<EntityID> pending;
    world.ForEach<core::MeshAsset>([&pending](EntityID entity, core::MeshAsset& asset) {
        if (!asset.imported) {
            pending.push_back(entity);
        }
    });
    for (const EntityID entity : pending) {
        core::MeshAsset* asset = world.GetComponent<core::MeshAsset>(entity);
        if (asset == nullptr) {
            continue;
        }
        // Set before the attempt, so an empty path or a failed import is not tried again on the
        // next call.
        asset->imported = true;
        // strnlen stops at the end of the array, so a path that fills it without a terminator is
        // still read within bounds.
        const std::string path(asset->path, strnlen(asset->path, sizeof(asset->path)));
        if (path.empty()) {
            continue;
        }
        const MeshAssetImportResult result = ImportMeshAsset(renderer, path);
        if (!result.ok) {
            continue;
        }
        if (!world.HasComponent<core::MeshComponent>(entity)) {
            world.AddComponent(entity, core::MeshComponent{0, 0, true, true});
        }
        // Looked up again because the component may have just been added. One that already existed
        // keeps its other fields.
        world.GetComponent<core::MeshComponent>(entity)->meshID = static_cast<std::uint32_t>(result.meshId);
        // An id of 0 counts as no texture, and the entity's material is then left as it was.
        if (result.textureId != 0) {
            if (!world.HasComponent<core::MaterialParams>(entity)) {
                world.AddComponent(entity, core::MaterialParams{});
            }
            world.GetComponent<core::MaterialParams>(entity)->albedoMap = result.textureId;
        }
    }
}

}  // namespace kavo::scene
