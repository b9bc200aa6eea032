#pragma once

#include <cstdint>
#include <optional>
#include <string>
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

/// Most pixels (width x height, read from the image's header before anything
/// is decoded) a texture may have to be cooked: 8192x8192. A larger image is
/// refused: not copied, and counted as refused by the run.
inline constexpr std::uint64_t kCookMaxTexturePixels = std::uint64_t{8192} * 8192;

/// Largest source file the cooker decodes (the decoder holds the file whole):
/// a larger one is copied uncooked, with a warning.
inline constexpr std::uint64_t kCookMaxDecodedFileBytes = std::uint64_t{256} << 20;

/// The width and height an image file's header claims (PNG read directly, so
/// any size is reported; other formats through the decoder's header read);
/// nothing when the header cannot be read.
struct ImageSize {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};
[[nodiscard]] std::optional<ImageSize> ReadImageHeaderSize(const std::string& path);

/// The texture cooker: refuses an image whose header claims more than
/// kCookMaxTexturePixels (RefuseImport), else copies the source to the destination unchanged and,
/// when the image decodes, writes the compressed siblings of the effective
/// formats beside it (destination + ".astc.ktx2" on this build) from its mip
/// chain. A sibling this run does not write is removed when an earlier cook
/// left one (unless the source tree holds a file of that name, which the walk
/// copies). False when the image is refused or the copy fails.
[[nodiscard]] bool CookTexture(std::string_view source, std::string_view destination);

}  // namespace kavo::tools
