/*
 * Checks the fixed-size header of a BC7 DDS file, then hands CollectBlockLevels a locator that
 * steps through the level data. The first check that fails ends the read with an empty result. The
 * file length is tested before any field is loaded, and the sides and mip count before any level
 * is placed. The locator keeps one running offset, so it depends on being called once per level,
 * in ascending order.
 */
#include "engine/rhi/formats/dds_reader.h"

#include "engine/core/log.h"
#include "engine/rhi/formats/block_format.h"
#include "engine/rhi/private/little_endian.h"

namespace kavo::rhi {

namespace {

constexpr std::uint32_t kMagic = 0x20534444;  // "DDS "
constexpr std::uint32_t kHeaderSize = 124;
constexpr std::uint32_t kPixelFormatSize = 32;
constexpr std::uint32_t kFourCCFlag = 0x4;
constexpr std::uint32_t kFourCCDX10 = 0x30315844;  // "DX10"
constexpr std::uint32_t kDxgiBC7Unorm = 98;
constexpr std::uint32_t kDxgiBC7UnormSrgb = 99;
constexpr std::uint32_t kDimensionTexture2D = 3;
// 4 + 124 + 20 bytes.
constexpr std::size_t kDataOffset = 148;  // magic + header + DX10 header

}  // namespace

ParsedTexture ParseDDS(const std::uint8_t* data, std::size_t size, bool srgb) {
    using core::Log;
    using core::LogLevel;

    // The size test has to come before the loads. The furthest field read below starts at byte 140
    // and ends at 144, inside the 148 bytes guaranteed here.
    if (data == nullptr || size < kDataOffset || LoadLE32(data) != kMagic || LoadLE32(data + 4) != kHeaderSize ||
        LoadLE32(data + 76) != kPixelFormatSize) {
        return {};
    }
    if ((LoadLE32(data + 80) & kFourCCFlag) == 0 || LoadLE32(data + 84) != kFourCCDX10) {
        Log(LogLevel::Warning, "Rendering", "ParseDDS: only DX10-header DDS (BC7) is supported");
        return {};
    }
    const std::uint32_t dxgiFormat = LoadLE32(data + 128);
    if (dxgiFormat != kDxgiBC7Unorm && dxgiFormat != kDxgiBC7UnormSrgb) {
        Log(LogLevel::Warning, "Rendering", "ParseDDS: unsupported DXGI format {} (BC7 only)", dxgiFormat);
        return {};
    }
    // DDS stores the height before the width.
    const std::uint32_t height = LoadLE32(data + 12);
    const std::uint32_t width = LoadLE32(data + 16);
    const std::uint32_t depth = LoadLE32(data + 24);
    // Offset 140 is the array size. An array size or depth of 0 passes and is treated as 1.
    if (LoadLE32(data + 132) != kDimensionTexture2D || LoadLE32(data + 140) > 1 || depth > 1) {
        Log(LogLevel::Warning, "Rendering", "ParseDDS: only single 2D textures are supported");
        return {};
    }
    // A side of 0 is no image at all: its levels would take no bytes, so the
    // level count would no longer be bounded by the file's length.
    if (width == 0 || height == 0) {
        Log(LogLevel::Warning, "Rendering", "ParseDDS: invalid texture size {}x{}", width, height);
        return {};
    }
    const std::uint32_t mipCount = LoadLE32(data + 28);
    // A mip count of 0 means the file holds just the base level.
    const std::uint32_t levelCount = mipCount == 0 ? 1 : mipCount;
    // More levels than the halving chain has would describe an image no
    // device can create.
    const std::uint32_t chain = FullMipChainLength(width, height);
    if (levelCount > chain) {
        Log(LogLevel::Warning, "Rendering", "ParseDDS: {} mip levels but a {}x{} texture has at most {}", levelCount,
            width, height, chain);
        return {};
    }

    // The levels follow the header back to back.
    std::uint64_t offset = kDataOffset;
    return CollectBlockLevels(srgb ? Format::BC7Srgb : Format::BC7Unorm, width, height, levelCount,
                              [&](std::uint32_t level, std::uint64_t levelSize) -> const std::uint8_t* {
                                  // Comparing with the bytes left, not adding to offset, keeps a
                                  // levelSize saturated at UINT64_MAX from wrapping. The
                                  // subtraction cannot go below zero, since offset starts within
                                  // the file and grows only by sizes that passed this test. An 8x8
                                  // image with 4 levels takes 64 + 16 + 16 + 16 bytes at offsets
                                  // 148, 212, 228 and 244, so the file needs 260 bytes; extra
                                  // bytes after that are ignored.
                                  if (levelSize > size - offset) {
                                      Log(LogLevel::Error, "Rendering", "ParseDDS: truncated file (mip {} of {})",
                                          level, levelCount);
                                      return nullptr;
                                  }
                                  const std::uint8_t* levelData = data + offset;
                                  offset += levelSize;
                                  return levelData;
                              });
}

}  // namespace kavo::rhi
