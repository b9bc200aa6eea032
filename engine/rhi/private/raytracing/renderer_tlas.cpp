// The renderer's ray-tracing scene: made at start-up before the traced
// effects, rebuilt from the world by DrawScene every frame, fed by the mesh
// uploads and released at shutdown after the effects that trace it.

#include "engine/rhi/private/frame/renderer_pass_contexts.h"
#include "engine/rhi/private/raytracing/renderer_rt_inputs.h"
#include "engine/rhi/private/raytracing/rt_scene.h"
#include "engine/rhi/private/vulkan/device/vulkan_device.h"
#include "engine/rhi/renderer.h"

namespace kavo::rhi {
namespace {

TLASGatherInputs GatherInputsOf(Renderer& r) {
    return TLASGatherInputs{
        r.settings, r.renderLayerMask, r.meshes->Slots(),
        [&r](std::uint32_t textureId) { return r.GetTextureBindlessSlot(textureId); },
        [&r](core::World& world, EntityID entity, std::uint32_t baseMeshId, const Transform& transform) {
            return r.SelectMeshLOD(world, entity, baseMeshId, transform);
        }};
}

}  // namespace

bool Renderer::CreateTLAS() {
    if (!device) {
        return false;
    }
    return rtScene->Create(*device);
}

void Renderer::BuildTLAS(core::World& world) {
    if (!device) {
        return;
    }
    const auto slotOf = [this](std::int32_t textureId) {
        return textureId < 0 ? -1 : GetTextureBindlessSlot(static_cast<std::uint32_t>(textureId));
    };
    const BuiltinTextureIds& builtins = textureTable->Builtins();
    const RTTextureSlots defaults =
        ChooseDefaultRTTextureSlots(settings, slotOf(builtins.ptCheckerTextureId),
                                    slotOf(builtins.ptNormalMapTextureId), slotOf(builtins.ptOrmTextureId));
    // Without a recording frame the gather runs but records no build.
    const FramePassContext frame = frameSlots.recording ? CurrentFramePass(*this) : FramePassContext{};
    rtScene->Build(*device, frame, world, GatherInputsOf(*this), defaults);
}

void Renderer::GatherTLASInstance(TLASGatherState& state, EntityID entity, Transform& transform,
                                  core::MeshComponent& mesh) {
    rtScene->GatherInstance(state, GatherInputsOf(*this), entity, transform, mesh);
}

bool Renderer::WriteRTChitSet() {
    if (!device) {
        return false;
    }
    return rtScene->WriteChitSet(*device, meshes->Slots(), RtSceneSetAllocatorOf(*this));
}

}  // namespace kavo::rhi
