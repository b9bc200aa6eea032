#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string_view>
#include <vector>

// The streamable texture file (".kavotex", magic "KTEX"): one uncompressed
// mip chain behind a 32-byte header and a 16-byte-per-mip table, so that any
// single mip can be read with one seek and one read. Every integer is a
// little-endian u32, assembled from bytes. The records keep the renderer's
// namespace because the texture streamer and the engine share them, but the
// file format itself is core runtime with no GPU dependency.
namespace kavo::rhi {

inline constexpr std::uint32_t kStreamableMagic = 0x5845544Bu;  // "KTEX" read as a little-endian word
inline constexpr std::uint32_t kStreamableVersion = 1;
inline constexpr std::size_t kStreamableHeaderSize = 32;
inline constexpr std::size_t kStreamableMipRecordSize = 16;

/// One mip table record. The offset counts from the start of the payload.
struct StreamableMip {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;  // bytes: width x height x 4
};

/// What the writer takes and the readers describe. Format codes: 1 RGBA8
/// unorm, 2 RGBA8 sRGB, 3 BGRA8 unorm, 4 BGRA8 sRGB (4 bytes per texel).
/// Readers fill the first four members and leave pixels empty.
struct StreamableTexture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t format = 1;
    std::vector<StreamableMip> mips;
    std::vector<std::uint8_t> pixels;  // the whole payload, each mip at its offset
};

/// The result of loading one mip; texels empty unless success.
struct StreamedMip {
    std::uint32_t textureId = 0;
    std::uint32_t mipIndex = 0;
    bool success = false;
    std::vector<std::uint8_t> texels;
};

/// Appends a u32 as four bytes, low byte first.
void AppendU32LE(std::vector<std::uint8_t>& bytes, std::uint32_t value);

/// Writes the texture to the path (parent directories created). The file is
/// written beside the target and renamed into place, so a failed write never
/// leaves a truncated file behind. Failures log one line in category "Core".
[[nodiscard]] bool SaveStreamableTexture(std::string_view path, const StreamableTexture& texture);

/// Checks the 32-byte header; on success sets the texture's width, height and
/// format, the mip count and the payload size. No log line.
[[nodiscard]] bool ParseStreamableHeader(const std::uint8_t* bytes, std::size_t length, StreamableTexture& texture,
                                         std::uint32_t& mipCount, std::uint32_t& payloadSize);

/// Decodes and checks the mip table that follows the header in `bytes`: each
/// record's size is width x height x 4, each mip lies inside the payload and
/// the sizes add up to the payload size (all in 64-bit arithmetic). No log line.
[[nodiscard]] bool ValidateStreamableMipTable(const std::uint8_t* bytes, std::size_t length, std::uint32_t format,
                                              std::uint32_t mipCount, std::uint32_t payloadSize,
                                              std::vector<StreamableMip>& mips);

/// Opens a file and checks its header and table; on success the stream is
/// handed over positioned at the first payload byte. A table that cannot fit
/// in the file is refused before any buffer is sized from it. No log line.
[[nodiscard]] bool OpenStreamableTexture(std::string_view path, StreamableTexture& texture, std::uint32_t& mipCount,
                                         std::uint32_t& payloadSize, std::ifstream& stream);

/// Loads one mip of a file (safe on any thread; each call opens its own
/// stream). Fails for a bad file, a mip index past the table, or a mip whose
/// bytes the file does not fully hold.
[[nodiscard]] StreamedMip LoadStreamableMip(std::string_view path, std::uint32_t textureId, std::uint32_t mipIndex);

}  // namespace kavo::rhi
