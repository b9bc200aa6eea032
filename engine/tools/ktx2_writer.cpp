#include "engine/tools/ktx2_writer.h"

#include <cstring>
#include <string>

#include "engine/core/engine_version.h"

namespace kavo::tools {
namespace {

constexpr std::uint8_t kIdentifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr std::uint64_t kHeaderBytes = 80;      // identifier, header and index
constexpr std::uint64_t kLevelEntryBytes = 24;  // byteOffset, byteLength, uncompressedByteLength
constexpr std::uint64_t kAstcBlockBytes = 16;
// Level data starts at multiples of lcm(block size, 4).
constexpr std::uint64_t kLevelAlignment = 16;

// Data format descriptor values (Khronos Data Format Specification).
constexpr std::uint32_t kDfdModelAstc = 162;
constexpr std::uint32_t kDfdPrimariesBt709 = 1;
constexpr std::uint32_t kDfdTransferLinear = 1;
constexpr std::uint32_t kDfdBasicBlockBytes = 24 + 16;  // one sample

std::uint64_t AlignUp(std::uint64_t value, std::uint64_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

class Writer {
public:
    explicit Writer(std::vector<std::uint8_t>& out) : m_out(out) {}
    void U32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            m_out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
    }
    void U64(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) {
            m_out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
    }
    void Bytes(const void* data, std::size_t size) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        m_out.insert(m_out.end(), p, p + size);
    }
    void PadTo(std::uint64_t size) { m_out.resize(static_cast<std::size_t>(size), 0); }

private:
    std::vector<std::uint8_t>& m_out;
};

}  // namespace

std::uint32_t AstcVkFormat(std::uint32_t blockX, std::uint32_t blockY) {
    struct Entry {
        std::uint32_t x, y, format;
    };
    // VK_FORMAT_ASTC_<x>x<y>_UNORM_BLOCK; the SRGB variant follows each.
    constexpr Entry kFormats[] = {{4, 4, 157},  {5, 4, 159},  {5, 5, 161},   {6, 5, 163},   {6, 6, 165},
                                  {8, 5, 167},  {8, 6, 169},  {8, 8, 171},   {10, 5, 173},  {10, 6, 175},
                                  {10, 8, 177}, {10, 10, 179}, {12, 10, 181}, {12, 12, 183}};
    for (const Entry& entry : kFormats) {
        if (entry.x == blockX && entry.y == blockY) {
            return entry.format;
        }
    }
    return 0;
}

std::uint64_t AstcLevelBytes(std::uint32_t width, std::uint32_t height, std::uint32_t blockX, std::uint32_t blockY) {
    const std::uint64_t columns = (static_cast<std::uint64_t>(width) + blockX - 1) / blockX;
    const std::uint64_t rows = (static_cast<std::uint64_t>(height) + blockY - 1) / blockY;
    return columns * rows * kAstcBlockBytes;
}

AstcKtx2File::AstcKtx2File(std::uint32_t blockX, std::uint32_t blockY, std::span<const Ktx2Extent> levels) {
    const std::uint32_t vkFormat = AstcVkFormat(blockX, blockY);
    if (vkFormat == 0 || levels.empty()) {
        return;
    }
    const auto levelCount = static_cast<std::uint32_t>(levels.size());

    // Key/value data: one key, its NUL-terminated value, padded to 4 bytes.
    const std::string key = "KTXwriter";
    const std::string value = std::string("KavoEngine ") + core::GetEngineVersionString();
    const std::uint32_t keyValueLength = static_cast<std::uint32_t>(key.size() + 1 + value.size() + 1);
    const std::uint64_t dfdOffset = kHeaderBytes + kLevelEntryBytes * levelCount;
    const std::uint64_t dfdLength = 4 + kDfdBasicBlockBytes;
    const std::uint64_t kvdOffset = dfdOffset + dfdLength;
    const std::uint64_t kvdLength = AlignUp(4 + keyValueLength, 4);

    // Level data, smallest level first, each on the alignment.
    m_offsets.resize(levelCount);
    m_sizes.resize(levelCount);
    // No file can come near half the address range: past it, refuse. A level
    // without blocks has a zero side, or more blocks than 64 bits count.
    const std::uint64_t limit = m_bytes.max_size() / 2;
    std::uint64_t cursor = kvdOffset + kvdLength;
    for (std::uint32_t i = levelCount; i-- > 0;) {
        m_sizes[i] = AstcLevelBytes(levels[i].width, levels[i].height, blockX, blockY);
        cursor = AlignUp(cursor, kLevelAlignment);
        m_offsets[i] = cursor;
        if (m_sizes[i] == 0 || m_sizes[i] > limit || cursor > limit - m_sizes[i]) {
            m_offsets.clear();
            m_sizes.clear();
            return;
        }
        cursor += m_sizes[i];
    }

    m_bytes.reserve(static_cast<std::size_t>(cursor));
    Writer w(m_bytes);
    w.Bytes(kIdentifier, sizeof(kIdentifier));
    w.U32(vkFormat);
    w.U32(1);  // typeSize of a block-compressed format
    w.U32(levels[0].width);
    w.U32(levels[0].height);
    w.U32(0);  // pixelDepth: a 2D image
    w.U32(0);  // layerCount: not an array
    w.U32(1);  // faceCount
    w.U32(levelCount);
    w.U32(0);  // no supercompression
    w.U32(static_cast<std::uint32_t>(dfdOffset));
    w.U32(static_cast<std::uint32_t>(dfdLength));
    w.U32(static_cast<std::uint32_t>(kvdOffset));
    w.U32(static_cast<std::uint32_t>(kvdLength));
    w.U64(0);  // no supercompression global data
    w.U64(0);
    for (std::uint32_t i = 0; i < levelCount; ++i) {
        w.U64(m_offsets[i]);
        w.U64(m_sizes[i]);
        w.U64(m_sizes[i]);
    }

    // Basic data format descriptor with one sample covering the 128-bit block.
    w.U32(static_cast<std::uint32_t>(dfdLength));
    w.U32(0);                                 // vendor 0 (Khronos), descriptor type 0 (basic)
    w.U32(2u | (kDfdBasicBlockBytes << 16));  // version 2, block size
    w.U32(kDfdModelAstc | (kDfdPrimariesBt709 << 8) | (kDfdTransferLinear << 16));
    w.U32((blockX - 1) | ((blockY - 1) << 8));  // texel block dimensions
    w.U32(static_cast<std::uint32_t>(kAstcBlockBytes));  // bytesPlane0
    w.U32(0);                                            // bytesPlane4..7
    w.U32(127u << 16);                                   // bit offset 0, bit length 128 - 1, channel ASTC data
    w.U32(0);                                            // sample position
    w.U32(0);                                            // sample lower
    w.U32(0xFFFFFFFFu);                                  // sample upper

    w.U32(keyValueLength);
    w.Bytes(key.c_str(), key.size() + 1);
    w.Bytes(value.c_str(), value.size() + 1);
    // The padding and the level slots start as zeros; the blocks fill their slots.
    w.PadTo(cursor);
}

std::span<std::uint8_t> AstcKtx2File::LevelData(std::size_t level) {
    if (!Valid() || level >= m_offsets.size()) {
        return {};
    }
    return {m_bytes.data() + m_offsets[level], static_cast<std::size_t>(m_sizes[level])};
}

std::vector<std::uint8_t> SerializeAstcKtx2(std::uint32_t blockX, std::uint32_t blockY,
                                            const std::vector<Ktx2Level>& levels) {
    std::vector<Ktx2Extent> extents;
    extents.reserve(levels.size());
    for (const Ktx2Level& level : levels) {
        if (level.data.size() != AstcLevelBytes(level.width, level.height, blockX, blockY)) {
            return {};
        }
        extents.push_back({level.width, level.height});
    }
    AstcKtx2File file(blockX, blockY, extents);
    for (std::size_t i = 0; i < levels.size() && file.Valid(); ++i) {
        std::memcpy(file.LevelData(i).data(), levels[i].data.data(), levels[i].data.size());
    }
    return file.Release();
}

}  // namespace kavo::tools
