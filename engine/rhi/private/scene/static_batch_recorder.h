#pragma once

#include <vector>

#include "engine/rhi/private/scene/static_draw_batch.h"

namespace kavo::core {
class World;
}

namespace kavo::rhi {

class Renderer;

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
