#pragma once

#include <cstdint>
#include <string>

#include "engine/rhi/mesh_data.h"

namespace kavo::core {
class World;
}

namespace kavo::rhi {
class Renderer;
}

namespace kavo::scene {

/// What importing one model path gave; cached per path, failures included.
struct MeshAssetImportResult {
    std::int32_t meshId = -1;     // runtime mesh slot, -1 when none
    std::uint32_t textureId = 0;  // renderer texture of the base colour, 0 when none
    bool ok = false;              // a mesh slot was filled
};

/// Imports a model once per renderer: loads it (cooked first), merges its
/// meshes into one (tinted by their material colours unless a base-colour
/// texture is used), makes it double-sided and uploads it into a runtime mesh
/// slot; loads the first loadable base-colour texture (sRGB). The result is
/// cached by path; a different renderer object than the last call's empties
/// the caches first. Main thread only.
[[nodiscard]] MeshAssetImportResult ImportMeshAsset(rhi::Renderer& renderer, const std::string& modelPath);

/// Empties the import and texture caches: the next import of any path loads
/// and uploads again (for a renderer whose slots were released).
void ClearMeshAssetCaches();

/// The per-frame pass, before the frame begins: imports the model of every
/// MeshAsset not yet imported (marking it imported first, so a failure is not
/// retried) and attaches a MeshComponent with its mesh slot and, when a
/// texture was loaded, a MaterialParams albedo texture.
void UpdateMeshAssets(core::World& world, rhi::Renderer& renderer);

/// True when the path itself or one of its cooked siblings (".dds",
/// ".astc.ktx2", ".etc2.ktx2") exists, whatever the device can sample.
[[nodiscard]] bool HasLoadableTexture(const std::string& path);

/// Appends a copy of every vertex with the normal negated and, for every
/// triangle (a, b, c), the reversed triangle (a + N, c + N, b + N) over the
/// copies; the first N vertices and 3T indices stay as they were.
void MakeDoubleSided(rhi::MeshData& mesh);

}  // namespace kavo::scene
