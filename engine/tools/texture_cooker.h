#pragma once

#include <cstdint>
#include <string_view>

#include "engine/tools/texture_compression_format.h"

namespace kavo::tools {

/// What the mobile tier (CookSettings::cookTier) chooses for KTX2 siblings.
struct CookTierRow {
    std::uint32_t maxSide = 2048;  // largest side kept in the mobile chain
    TextureCompressionFormat colourBlock = TextureCompressionFormat::ASTC6x6;
    TextureCompressionFormat normalBlock = TextureCompressionFormat::ASTC4x4;
};

/// Tier 0 (low), 1 (medium) or 2 (high); any other value reads as medium.
[[nodiscard]] CookTierRow CookTierRowFor(std::uint8_t tier);

/// True for a file name (the part after the last slash, cut at its first dot,
/// lower-cased) of at least 6 characters holding "normal", or ending in
/// "_n", "_nrm" or "_norm" and longer than that ending.
[[nodiscard]] bool IsNormalMapName(std::string_view path);

/// The texture cooker: copies the source to the destination unchanged and,
/// when the image decodes, writes the compressed siblings of the effective
/// formats beside it (destination + ".astc.ktx2" on this build) from its mip
/// chain. A sibling this run does not write is removed when an earlier cook
/// left one (unless the source tree holds a file of that name, which the walk
/// copies). False only when the copy fails.
[[nodiscard]] bool CookTexture(std::string_view source, std::string_view destination);

}  // namespace kavo::tools
