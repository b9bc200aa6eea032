// The renderer's GPU skinning: made at start-up, dispatched by BeginFrame
// with the r.async.skinning switch, released at shutdown. Registration takes
// a runtime mesh slot first, since the entry rewrites that slot's range of
// the vertex megabuffer.

#include "engine/rhi/private/frame/renderer_pass_contexts.h"
#include "engine/rhi/private/renderer_vulkan_objects.h"
#include "engine/rhi/private/skinning/gpu_skinning.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {

bool Renderer::CreateSkinningPipeline() {
    if (!device) {
        return false;
    }
    return skinning->Create(MakeFramePassSetup(*this));
}

std::uint32_t Renderer::RegisterSkinnedMesh(const MeshData& mesh) {
    if (!meshes->VertexMegabuffer() || !skinning->CanRegister(mesh)) {
        return kNoMeshSlot;
    }
    const std::uint32_t slot = AllocateRuntimeMesh(mesh, true);
    // The skinning pool is the family's own, which the overflow pools never
    // stand in for: its sets come from the device hook directly.
    if (slot == kNoMeshSlot || !skinning->Register(*device, mesh, slot, meshes->Slots()[slot].megabufferVertexBase,
                                                   *meshes->VertexMegabuffer(), vk->allocateDescriptorSets)) {
        return kNoMeshSlot;
    }
    return slot;
}

void Renderer::DispatchSkinning() {
    skinning->Dispatch(*device, CurrentFramePass(*this), meshes->VertexMegabuffer(), settings.asyncSkinning);
}

}  // namespace kavo::rhi
