/*
 * Turns the size of a block-compressed image into byte counts and gathers its mip levels for the
 * cooked-texture readers. CollectBlockLevels sizes each level with ComputeBlockLevelSize and asks
 * the reader's locator for its bytes, so the file layout stays in the reader and the size
 * arithmetic stays here.
 */
#include "engine/rhi/formats/block_format.h"

#include <bit>
#include <limits>

namespace kavo::rhi {

namespace {

constexpr std::uint64_t kBlockBytes = 16;

// Block footprint (square) of a block-compressed format; 0 for other formats.
std::uint32_t BlockSide(Format format) {
    switch (format) {
        case Format::BC7Unorm:
        case Format::BC7Srgb:
        case Format::ASTC4x4Unorm:
        case Format::ASTC4x4Srgb:
        case Format::ETC2RGBA8Unorm:
        case Format::ETC2RGBA8Srgb:
            return 4;
        case Format::ASTC6x6Unorm:
        case Format::ASTC6x6Srgb:
            return 6;
        case Format::ASTC8x8Unorm:
        case Format::ASTC8x8Srgb:
            return 8;
        default:
            return 0;
    }
}

}  // namespace

bool IsBlockCompressed(Format format) {
    return BlockSide(format) != 0;
}

std::uint64_t ComputeBlockLevelSize(Format format, std::uint32_t width, std::uint32_t height) {
    const std::uint64_t side = BlockSide(format);
    if (side == 0) {
        return 0;
    }
    // Rounds up because a partly covered block is stored whole: 10x5 texels in a 4x4 format take 3
    // x 2 blocks, 96 bytes. Widening to 64 bits first keeps the added side - 1 from wrapping.
    const std::uint64_t blocksX = (std::uint64_t{width} + side - 1) / side;
    const std::uint64_t blocksY = (std::uint64_t{height} + side - 1) / side;
    // Both counts are below 2^31, so their product fits; only the final
    // multiply can overflow (a 2^32 x 2^32 BC7 image is 2^64 bytes).
    const std::uint64_t blocks = blocksX * blocksY;
    if (blocks > std::numeric_limits<std::uint64_t>::max() / kBlockBytes) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return blocks * kBlockBytes;
}

std::uint32_t FullMipChainLength(std::uint32_t width, std::uint32_t height) {
    const std::uint32_t largest = width > height ? width : height;
    if (width == 0 || height == 0) {
        return 0;
    }
    // A 300x200 image gives bit_width(300) = 9 levels, with widths 300, 150, 75, 37, 18, 9, 4, 2,
    // 1.
    return static_cast<std::uint32_t>(std::bit_width(largest));
}

ParsedTexture CollectBlockLevels(Format format, std::uint32_t width, std::uint32_t height, std::uint32_t levelCount,
                                 const BlockLevelLocator& locate) {
    ParsedTexture result;
    // This allocates before any level is located, so callers must first bound levelCount by the
    // mip chain. They also pass at least 1, which keeps ok in step with levels being non-empty.
    result.levels.reserve(levelCount);
    std::uint32_t levelWidth = width;
    std::uint32_t levelHeight = height;
    for (std::uint32_t i = 0; i < levelCount; ++i) {
        const std::uint64_t levelSize = ComputeBlockLevelSize(format, levelWidth, levelHeight);
        const std::uint8_t* levelData = locate(i, levelSize);
        if (levelData == nullptr) {
            return {};
        }
        result.levels.push_back({levelData, levelSize, levelWidth, levelHeight});
        // A side that reaches 1 stays there while the other goes on halving: 8x2, 4x1, 2x1, 1x1.
        levelWidth = NextMipExtent(levelWidth);
        levelHeight = NextMipExtent(levelHeight);
    }
    result.format = format;
    result.width = width;
    result.height = height;
    result.ok = true;
    return result;
}

}  // namespace kavo::rhi
