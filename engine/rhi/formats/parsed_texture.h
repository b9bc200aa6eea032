#pragma once

#include <cstdint>
#include <vector>

#include "engine/rhi/format.h"
#include "engine/rhi/formats/texture_mip_data.h"

namespace kavo::rhi {

/// What the cooked-texture readers (DDS, KTX2) hand to texture creation: the
/// block format, the size of level 0 and every level's bytes, level 0 first.
/// The levels point into the buffer the reader was given. A failed read has
/// format Undefined, size 0 x 0, no levels and ok false.
struct ParsedTexture {
    Format format = Format::Undefined;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<TextureMipData> levels;
    bool ok = false;  // true exactly when levels is not empty
};

}  // namespace kavo::rhi
