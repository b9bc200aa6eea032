#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/rhi/formats/parsed_texture.h"

namespace kavo::rhi {

/// Reads a cooked BC7 texture stored as DDS with the DX10 extended header:
/// one 2D image, one array layer, its mip levels back to back after the
/// 148-byte header. The levels point into `data`; nothing is copied. `srgb`
/// alone picks BC7 UNORM or sRGB, whatever the file says. Any other kind of
/// DDS file, or a truncated or inconsistent one, gives a failed result (one
/// log line in "Rendering", except for files that are not DDS at all).
[[nodiscard]] ParsedTexture ParseDDS(const std::uint8_t* data, std::size_t size, bool srgb);

}  // namespace kavo::rhi
