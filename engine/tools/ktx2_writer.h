#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kavo::tools {

/// One encoded level of a block-compressed texture, level 0 first.
struct Ktx2Level {
    std::uint32_t width = 0;  // texels
    std::uint32_t height = 0;
    std::span<const std::uint8_t> data;  // whole blocks, rows of blocks top first
};

/// A KTX 2.0 file (one 2D image: no layers, one face, no supercompression)
/// holding ASTC blocks of blockX x blockY texels in the format's UNORM
/// variant, with a data format descriptor for the block format and the
/// "KTXwriter" key naming this engine. The level index lists level 0 first;
/// the level data is stored smallest level first, each level on a 16-byte
/// boundary. Sizes and offsets are 64-bit. Empty when the block size has no
/// Vulkan format or a level's data is not its block count x 16 bytes.
[[nodiscard]] std::vector<std::uint8_t> SerializeAstcKtx2(std::uint32_t blockX, std::uint32_t blockY,
                                                          const std::vector<Ktx2Level>& levels);

/// The Vulkan format number of the UNORM ASTC format with these blocks, or 0.
[[nodiscard]] std::uint32_t AstcVkFormat(std::uint32_t blockX, std::uint32_t blockY);

/// Bytes of one level: ceil(width / blockX) x ceil(height / blockY) blocks of 16 bytes.
[[nodiscard]] std::uint64_t AstcLevelBytes(std::uint32_t width, std::uint32_t height, std::uint32_t blockX,
                                           std::uint32_t blockY);

}  // namespace kavo::tools
