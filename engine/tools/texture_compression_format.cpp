/*
 * Two stateless lookups on a cooked texture's format code, one giving its display name and the
 * other its ASTC block size.
 */
#include "engine/tools/texture_compression_format.h"

namespace kavo::tools {

const char* TextureCompressionFormatName(TextureCompressionFormat format) {
    switch (format) {
        case TextureCompressionFormat::Uncompressed:
            return "Uncompressed (RGBA8)";
        case TextureCompressionFormat::BC1:
            return "BC1";
        case TextureCompressionFormat::BC3:
            return "BC3";
        case TextureCompressionFormat::BC7:
            return "BC7";
        case TextureCompressionFormat::ETC2RGB:
            return "ETC2 RGB";
        case TextureCompressionFormat::ETC2RGBA:
            return "ETC2 RGBA";
        case TextureCompressionFormat::ASTC4x4:
            return "ASTC 4x4";
        case TextureCompressionFormat::ASTC6x6:
            return "ASTC 6x6";
        case TextureCompressionFormat::ASTC8x8:
            return "ASTC 8x8";
    }
    // Reached only by a value outside the enumerators, such as 9, which the one-byte enum can
    // still hold.
    return "?";
}

AstcBlockSize AstcBlockDimensionFor(TextureCompressionFormat format) {
    if (format == TextureCompressionFormat::ASTC4x4) {
        return {4, 4};
    }
    if (format == TextureCompressionFormat::ASTC8x8) {
        return {8, 8};
    }
    // ASTC6x6 and the non-ASTC codes, such as BC7, both end here, so a 6x6 result does not prove
    // the code is ASTC.
    return {6, 6};
}

}  // namespace kavo::tools
