#pragma once

#include <cstdint>
#include <functional>

#include "engine/rhi/format.h"
#include "engine/rhi/formats/parsed_texture.h"

namespace kavo::rhi {

/// True for the block-compressed formats (BC7, ASTC, ETC2: values 15 to 24).
[[nodiscard]] bool IsBlockCompressed(Format format);

/// Bytes of one level of a block-compressed image of the given size: every
/// accepted format stores 16-byte blocks (4x4 texels for BC7, ASTC 4x4 and
/// ETC2, 6x6 and 8x8 for the larger ASTC footprints). 0 for any other format.
/// Computed in 64 bits; a size too large to represent saturates to
/// UINT64_MAX, so it never fits in any file.
[[nodiscard]] std::uint64_t ComputeBlockLevelSize(Format format, std::uint32_t width, std::uint32_t height);

/// Number of levels of a full mip chain whose sides halve down to 1:
/// floor(log2(max(width, height))) + 1; 0 when a side is 0.
[[nodiscard]] std::uint32_t FullMipChainLength(std::uint32_t width, std::uint32_t height);

/// Size of the next smaller level along one side: halved, but never below 1.
[[nodiscard]] constexpr std::uint32_t NextMipExtent(std::uint32_t extent) {
    return extent > 1 ? extent / 2 : extent;
}

/// Where a cooked file keeps one level of `bytes` bytes: its first byte, or
/// null when the level does not lie whole in the file (the reader logs why).
using BlockLevelLocator = std::function<const std::uint8_t*(std::uint32_t level, std::uint64_t bytes)>;

/// The levels of a `width` x `height` block-compressed image in `format`,
/// level 0 first, each side halving down to 1, as `locate` places them. The
/// first level it cannot place makes the whole read a failed one.
[[nodiscard]] ParsedTexture CollectBlockLevels(Format format, std::uint32_t width, std::uint32_t height,
                                               std::uint32_t levelCount, const BlockLevelLocator& locate);

}  // namespace kavo::rhi
