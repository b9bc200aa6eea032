#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/rhi/formats/parsed_texture.h"

namespace kavo::rhi {

/// Reads a cooked ASTC (4x4, 6x6, 8x8 LDR) or ETC2 RGBA8 texture stored as
/// KTX 2.0: one 2D image, one layer, one face, no supercompression, every
/// level located through the level index. The levels point into `data`;
/// nothing is copied. The file's vkFormat picks the family, `srgb` alone the
/// UNORM or sRGB member. Any other kind of KTX2 file, or a truncated or
/// inconsistent one, gives a failed result (one log line in "Rendering",
/// except for files that are not KTX2 at all or whose level index is cut off).
[[nodiscard]] ParsedTexture ParseKTX2(const std::uint8_t* data, std::size_t size, bool srgb);

}  // namespace kavo::rhi
