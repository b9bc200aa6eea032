#pragma once

#include "engine/rhi/private/meshlets/meshlet_frame_inputs.h"
#include "engine/rhi/private/meshlets/meshlet_instance_gather.h"
#include "engine/rhi/private/meshlets/meshlet_renderer.h"
#include "engine/rhi/private/meshlets/meshlet_slots.h"

namespace kavo::rhi {

class Renderer;

/// What the renderer hands its meshlet passes, gathered from its own state
/// (the renderer must have its Vulkan objects): the mesh slots, the sets the
/// resolve binds, the frame being recorded with its jittered camera, the
/// gather's per-frame inputs (without slotReady) and its main pool.
[[nodiscard]] MeshletSlots MeshletSlotsOf(Renderer& renderer);
[[nodiscard]] MeshletSceneSets MeshletSceneSetsOf(const Renderer& renderer);
[[nodiscard]] MeshletFrame MeshletFrameOf(const Renderer& renderer);
[[nodiscard]] MeshletGatherInputs MeshletGatherInputsOf(Renderer& renderer);
[[nodiscard]] MeshletRenderer::MainSetAllocator MeshletMainSetAllocatorOf(Renderer& renderer);

}  // namespace kavo::rhi
