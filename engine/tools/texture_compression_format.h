#pragma once

#include <cstdint>

namespace kavo::tools {

/// Compression formats a cooked texture can carry; the ASTC codes name the
/// block size the texture cooker chooses.
enum class TextureCompressionFormat : std::uint8_t {
    Uncompressed = 0,
    BC1 = 1,
    BC3 = 2,
    BC7 = 3,
    ETC2RGB = 4,
    ETC2RGBA = 5,
    ASTC4x4 = 6,
    ASTC6x6 = 7,
    ASTC8x8 = 8,
};

/// The display name ("ASTC 6x6", "Uncompressed (RGBA8)", ...); "?" for any other code.
[[nodiscard]] const char* TextureCompressionFormatName(TextureCompressionFormat format);

/// ASTC block size in texels.
struct AstcBlockSize {
    std::uint32_t x = 6;
    std::uint32_t y = 6;
};

/// The block of an ASTC code: ASTC4x4 gives 4x4, ASTC8x8 gives 8x8, anything else 6x6.
[[nodiscard]] AstcBlockSize AstcBlockDimensionFor(TextureCompressionFormat format);

}  // namespace kavo::tools
