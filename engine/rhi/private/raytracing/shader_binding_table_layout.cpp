/*
 * Computes where each shader group's handle lies in a ray-tracing binding table, using integer
 * arithmetic alone. The layout function rounds the handle size to a stride, then chains the
 * regions so that each offset is the end of the region before it. The offset function turns a
 * pipeline group index into a byte position in that layout, and needs the same miss count the
 * layout was built with.
 */
#include "engine/rhi/private/raytracing/shader_binding_table_layout.h"

#include <algorithm>

namespace kavo::rhi {
namespace {

std::uint64_t AlignUp(std::uint64_t value, std::uint64_t alignment) {
    // Raising a zero alignment to 1 avoids dividing by zero. The division also handles alignments
    // that are not powers of two.
    alignment = std::max<std::uint64_t>(alignment, 1);
    return (value + alignment - 1) / alignment * alignment;
}

}  // namespace

ShaderBindingTableLayout ComputeShaderBindingTableLayout(std::uint32_t handleSize, std::uint32_t handleAlignment,
                                                         std::uint32_t baseAlignment, std::uint32_t missCount,
                                                         std::uint32_t hitCount) {
    ShaderBindingTableLayout layout;
    const std::uint64_t h = AlignUp(handleSize, handleAlignment);
    layout.handleStride = h;
    layout.raygenOffset = 0;
    layout.raygenSize = AlignUp(h, baseAlignment);
    layout.missOffset = layout.raygenOffset + layout.raygenSize;
    // Padding applies to the region, not to each handle: three misses at stride 32 with base
    // alignment 64 take 96 bytes, padded to 128. A count of zero gives an empty region.
    layout.missSize = AlignUp(static_cast<std::uint64_t>(missCount) * h, baseAlignment);
    layout.hitOffset = layout.missOffset + layout.missSize;
    layout.hitSize = AlignUp(static_cast<std::uint64_t>(hitCount) * h, baseAlignment);
    layout.totalSize = layout.hitOffset + layout.hitSize;
    return layout;
}

std::uint64_t ShaderBindingTableHandleOffset(const ShaderBindingTableLayout& layout, std::uint32_t missCount,
                                             std::uint32_t group) {
    if (group == 0) {
        return layout.raygenOffset;
    }
    if (group <= missCount) {
        return layout.missOffset + static_cast<std::uint64_t>(group - 1) * layout.handleStride;
    }
    // With two misses, group 3 gives index 0, the first hit handle.
    return layout.hitOffset + static_cast<std::uint64_t>(group - 1 - missCount) * layout.handleStride;
}

}  // namespace kavo::rhi
