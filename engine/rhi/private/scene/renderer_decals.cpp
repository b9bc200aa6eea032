// The decal draw of the scene pass: each record of the handed-over list as
// the built-in unit box (mesh slot 0), tinted with its faded colour.

#include "engine/rhi/mesh_slot.h"
#include "engine/rhi/particles/decals/decal_draw_record.h"
#include "engine/rhi/private/scene/scene_draw_state.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {

void Renderer::DrawDecals() {
    // The list belongs to the decal manager and is handed over anew every
    // frame; a reference kept past this frame could outlive it.
    const std::vector<DecalDrawRecord>* list = decalDrawList;
    decalDrawList = nullptr;
    if (list == nullptr || list->empty() || !HasOwnBuffers(meshes->Slots()[0])) {
        return;
    }
    for (const DecalDrawRecord& record : *list) {
        DrawMesh(0, record.model, record.color);
    }
}

}  // namespace kavo::rhi
