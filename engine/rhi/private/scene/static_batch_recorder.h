#pragma once

#include <array>
#include <vector>

#include "engine/core/math/frustum.h"

#include "engine/rhi/private/scene/static_draw_batch.h"

namespace kavo::core {
class World;
}

namespace kavo::rhi {

class Renderer;

/// What collection and placement leave for the recording.
struct GatheredStaticBatch {
    StaticBatch batch;
    std::array<StaticDrawSlot, kStaticBatchSlotCount> slots{};
    bool gpuCull = false;
    core::Frustum frustum;
};

/// Collection, placement and upload of the frame's static batch, without
/// recording anything: one pass over the entities into the renderer's kept
/// per-slot lists, the slots' records copied straight into the frame slot's
/// mapped candidate (or instance) buffer, and the 569 draw commands written.
[[nodiscard]] GatheredStaticBatch GatherStaticBatch(Renderer& renderer, core::World& world);

/// The static-mesh step of the scene draw, inside the open scene scope:
/// collects every visible Transform + MeshComponent entity, places the batch,
/// uploads instances (or candidates) and the 569 draw commands of the frame
/// slot, reports "[cull]" statistics, and draws with one multi-draw-indirect
/// call or slot by slot. Returns the skinned entities it diverted.
[[nodiscard]] std::vector<SkinnedDrawEntry> RecordStaticBatch(Renderer& renderer, core::World& world);

/// Draws the diverted skinned entities with the frame's bone buffer, each
/// writing its pose to the buffer's start before its draw.
void DrawSkinnedQueue(Renderer& renderer, const std::vector<SkinnedDrawEntry>& queue);

}  // namespace kavo::rhi
