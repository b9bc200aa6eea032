#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace kavo::tools {

/// One encoded level of a block-compressed texture, level 0 first.
struct Ktx2Level {
    std::uint32_t width = 0;  // texels
    std::uint32_t height = 0;
    std::span<const std::uint8_t> data;  // whole blocks, rows of blocks top first
};

/// Width and height of one level in texels.
struct Ktx2Extent {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

/// An ASTC KTX 2.0 file laid out for levels of the given sizes, level 0
/// first (the layout SerializeAstcKtx2 describes). Everything but the blocks
/// is written when it is made; each level's blocks go straight into their
/// place through LevelData, so a large texture is assembled without a second
/// copy of its data. Invalid when the block size has no Vulkan format, there
/// are no levels, or the file would not fit in memory's address range.
class AstcKtx2File {
public:
    AstcKtx2File(std::uint32_t blockX, std::uint32_t blockY, std::span<const Ktx2Extent> levels);

    [[nodiscard]] bool Valid() const { return !m_bytes.empty(); }
    /// Where the blocks of `level` go: exactly AstcLevelBytes of that level.
    [[nodiscard]] std::span<std::uint8_t> LevelData(std::size_t level);
    /// The whole file.
    [[nodiscard]] const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }
    /// Hands the whole file over, leaving this one invalid.
    [[nodiscard]] std::vector<std::uint8_t> Release() { return std::move(m_bytes); }

private:
    std::vector<std::uint8_t> m_bytes;
    std::vector<std::uint64_t> m_offsets;  // per level, level 0 first
    std::vector<std::uint64_t> m_sizes;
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
