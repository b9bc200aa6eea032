#include "engine/rhi/formats/ktx2_reader.h"

#include <cstring>

#include "engine/core/log.h"
#include "engine/rhi/formats/block_format.h"
#include "engine/rhi/private/little_endian.h"

namespace kavo::rhi {

namespace {

constexpr std::uint8_t kIdentifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::size_t kLevelIndexOffset = 80;
constexpr std::uint64_t kLevelIndexEntrySize = 24;

// The UNORM member of the engine format pair of a Vulkan format number, or
// Undefined when the format is not one the renderer samples from KTX2 files.
Format UnormFormatOf(std::uint32_t vkFormat) {
    switch (vkFormat) {
        case 151:  // VK_FORMAT_ETC2_R8G8B8A8_UNORM_BLOCK
        case 152:  // VK_FORMAT_ETC2_R8G8B8A8_SRGB_BLOCK
            return Format::ETC2RGBA8Unorm;
        case 157:  // VK_FORMAT_ASTC_4x4_UNORM_BLOCK
        case 158:  // VK_FORMAT_ASTC_4x4_SRGB_BLOCK
            return Format::ASTC4x4Unorm;
        case 165:  // VK_FORMAT_ASTC_6x6_UNORM_BLOCK
        case 166:  // VK_FORMAT_ASTC_6x6_SRGB_BLOCK
            return Format::ASTC6x6Unorm;
        case 171:  // VK_FORMAT_ASTC_8x8_UNORM_BLOCK
        case 172:  // VK_FORMAT_ASTC_8x8_SRGB_BLOCK
            return Format::ASTC8x8Unorm;
        default:
            return Format::Undefined;
    }
}

}  // namespace

ParsedTexture ParseKTX2(const std::uint8_t* data, std::size_t size, bool srgb) {
    using core::Log;
    using core::LogLevel;

    if (data == nullptr || size < kLevelIndexOffset || std::memcmp(data, kIdentifier, sizeof(kIdentifier)) != 0) {
        return {};
    }
    const std::uint32_t vkFormat = LoadLE32(data + 12);
    const Format unorm = UnormFormatOf(vkFormat);
    if (unorm == Format::Undefined) {
        Log(LogLevel::Warning, "Rendering",
            "ParseKTX2: unsupported vkFormat {} (ASTC 4x4/6x6/8x8 LDR and ETC2 RGBA8 only)", vkFormat);
        return {};
    }
    const std::uint32_t scheme = LoadLE32(data + 44);
    if (scheme != 0) {
        Log(LogLevel::Warning, "Rendering", "ParseKTX2: supercompressed files (scheme {}) are not supported", scheme);
        return {};
    }
    const std::uint32_t width = LoadLE32(data + 20);
    const std::uint32_t height = LoadLE32(data + 24);
    if (LoadLE32(data + 28) > 1 || LoadLE32(data + 32) > 1 || LoadLE32(data + 36) != 1 || width == 0 || height == 0) {
        Log(LogLevel::Warning, "Rendering", "ParseKTX2: only single 2D textures are supported");
        return {};
    }
    const std::uint32_t levelCountField = LoadLE32(data + 40);
    const std::uint32_t levelCount = levelCountField == 0 ? 1 : levelCountField;
    // The whole level index must lie in the file before any entry is read;
    // 64-bit arithmetic, so a huge count cannot wrap.
    if (kLevelIndexOffset + kLevelIndexEntrySize * levelCount > size) {
        return {};
    }
    // More levels than the halving chain has would describe an image no
    // device can create.
    const std::uint32_t chain = FullMipChainLength(width, height);
    if (levelCount > chain) {
        Log(LogLevel::Warning, "Rendering", "ParseKTX2: {} mip levels but a {}x{} texture has at most {}", levelCount,
            width, height, chain);
        return {};
    }

    const Format format = static_cast<Format>(static_cast<std::uint32_t>(unorm) + (srgb ? 1 : 0));
    // Each level stands where its index entry says, and must be exactly the
    // size its extent gives.
    return CollectBlockLevels(format, width, height, levelCount,
                              [&](std::uint32_t level, std::uint64_t expected) -> const std::uint8_t* {
                                  const std::uint8_t* entry = data + kLevelIndexOffset + kLevelIndexEntrySize * level;
                                  const std::uint64_t offset = LoadLE64(entry);
                                  const std::uint64_t length = LoadLE64(entry + 8);
                                  if (offset > size || length > size - offset || length != expected) {
                                      Log(LogLevel::Error, "Rendering",
                                          "ParseKTX2: level {} of {} is truncated or mis-sized ({} bytes, expected {})",
                                          level, levelCount, length, expected);
                                      return nullptr;
                                  }
                                  return data + offset;
                              });
}

}  // namespace kavo::rhi
