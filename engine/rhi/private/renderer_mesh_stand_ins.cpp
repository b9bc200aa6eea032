// Stand-in for the mesh-bounds query of the mesh-upload work, so the scene
// drawing builds and is tested before that work is merged. Delete this file
// at the merge: the real GetMeshBounds has the same signature.

#include "engine/rhi/renderer.h"

namespace kavo::rhi {

void Renderer::GetMeshBounds(std::uint32_t meshId, glm::vec3& min, glm::vec3& max) const {
    if (meshId < kMeshSlotCount && meshSlots[meshId].hasBounds) {
        min = meshSlots[meshId].boundsMin;
        max = meshSlots[meshId].boundsMax;
        return;
    }
    min = glm::vec3(-50.0f);
    max = glm::vec3(50.0f);
}

}  // namespace kavo::rhi
