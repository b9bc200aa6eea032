#pragma once

#include <cstdint>

namespace kavo::rhi {

/// Where the groups of a ray-tracing pipeline sit in its binding table:
/// ray generation, miss and hit regions back to back, each starting at a
/// multiple of the base alignment, handles inside a region at stride h.
struct ShaderBindingTableLayout {
    std::uint64_t handleStride = 0;  // h: handle size rounded up to the handle alignment
    std::uint64_t raygenOffset = 0;
    std::uint64_t raygenSize = 0;  // align(h, b)
    std::uint64_t missOffset = 0;
    std::uint64_t missSize = 0;  // align(missCount x h, b)
    std::uint64_t hitOffset = 0;
    std::uint64_t hitSize = 0;  // align(hitCount x h, b)
    std::uint64_t totalSize = 0;
};

/// The layout for one ray-generation group, missCount miss groups and
/// hitCount hit groups. A zero alignment counts as 1.
[[nodiscard]] ShaderBindingTableLayout ComputeShaderBindingTableLayout(std::uint32_t handleSize,
                                                                       std::uint32_t handleAlignment,
                                                                       std::uint32_t baseAlignment,
                                                                       std::uint32_t missCount,
                                                                       std::uint32_t hitCount);

/// Byte offset of group g's handle in the table, groups numbered as the
/// pipeline makes them (ray generation 0, then the misses, then the hits).
[[nodiscard]] std::uint64_t ShaderBindingTableHandleOffset(const ShaderBindingTableLayout& layout,
                                                           std::uint32_t missCount, std::uint32_t group);

}  // namespace kavo::rhi
