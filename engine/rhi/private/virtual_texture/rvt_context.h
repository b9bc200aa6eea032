#pragma once

#include <cstdint>

namespace kavo::rhi {

/// The shape of the runtime virtual texture: pages per side of the virtual
/// texture, the atlas side and the page side (texels). The atlas holds
/// (atlasSize / pageSize)^2 physical slots.
struct RVTContext {
    std::uint32_t pageTableSize = 256;
    std::uint32_t atlasSize = 4096;
    std::uint32_t pageSize = 128;
};

}  // namespace kavo::rhi
