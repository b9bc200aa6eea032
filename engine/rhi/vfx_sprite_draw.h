#pragma once

#include <cstdint>

namespace kavo::rhi {

/// One sprite draw the renderer recorded for a DrawVFXSystem call this frame:
/// where its vertices lie in the particle vertex buffer and how many it drew.
struct VFXSpriteDraw {
    std::uint32_t firstVertex = 0;  // counted from the start of the buffer
    std::uint32_t vertexCount = 0;
};

}  // namespace kavo::rhi
