/*
 * Checks references mesh by mesh, material first, then triangle indices, then bone influences, and
 * returns a message for the first one out of range.
 */
#include "engine/scene/model_check.h"

#include <fmt/format.h>

namespace kavo::scene {

std::optional<std::string> FindModelFault(const ModelData& model) {
    // Without a skeleton the count is 0, so any nonzero weight is a fault whatever bone it names.
    const std::uint32_t bones = model.hasSkeleton ? model.skeleton.boneCount : 0;
    for (std::size_t m = 0; m < model.meshes.size(); ++m) {
        const ModelMesh& mesh = model.meshes[m];
        if (mesh.materialIndex >= model.materials.size()) {
            return fmt::format("mesh {} ('{}') names material {} of {}", m, mesh.name, mesh.materialIndex,
                               model.materials.size());
        }
        const std::size_t vertexCount = mesh.mesh.vertices.size();
        for (const std::uint32_t index : mesh.mesh.indices) {
            if (index >= vertexCount) {
                return fmt::format("mesh {} ('{}') names vertex {} of {}", m, mesh.name, index, vertexCount);
            }
        }
        for (const rhi::MeshVertex& vertex : mesh.mesh.vertices) {
            for (int slot = 0; slot < 4; ++slot) {
                // An unweighted slot may hold any bone index. With 4 bones, index 4 passes at
                // weight 0 and is a fault at weight 0.5.
                if (vertex.boneWeights[slot] != 0.0f && vertex.boneIndices[slot] >= bones) {
                    return fmt::format("mesh {} ('{}') names bone {} of {}", m, mesh.name, vertex.boneIndices[slot],
                                       bones);
                }
            }
        }
    }
    return std::nullopt;
}

}  // namespace kavo::scene
