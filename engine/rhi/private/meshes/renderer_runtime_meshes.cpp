// Runtime mesh slots: every mesh made while the engine runs (imported models,
// skinned meshes, test meshes) takes the next slot from 9 upward. Slots are
// never given back.

#include "engine/core/log.h"
#include "engine/rhi/private/vulkan/device/vulkan_check.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {

std::uint32_t Renderer::AllocateRuntimeMesh(const MeshData& mesh, bool skinned) {
    if (meshes->RuntimeMeshCounter() >= kMeshSlotCount) {
        core::Log(core::LogLevel::Warning, vulkan::kLogCategory,
                  "AllocateRuntimeMesh: runtime mesh range exhausted ({} slots used)",
                  kMeshSlotCount - kBuiltinMeshCount);
        return kNoMeshSlot;
    }
    const std::uint32_t slot = meshes->RuntimeMeshCounter();
    meshes->Skinned()[slot] = skinned;
    if (!UploadMesh(slot, mesh)) {
        // The counter stays: the next request retries this slot.
        core::Log(core::LogLevel::Error, vulkan::kLogCategory, "AllocateRuntimeMesh: UploadMesh({}) failed", slot);
        return kNoMeshSlot;
    }
    ++meshes->RuntimeMeshCounter();
    return slot;
}

}  // namespace kavo::rhi
