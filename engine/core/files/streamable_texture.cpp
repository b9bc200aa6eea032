/*
 * Saves and loads mip chains so that one level can be fetched without reading the others. Saving
 * checks the texture, builds the whole file in memory and swaps it into place. Both ways of
 * opening a file go through one helper, which checks the header, then the table, and leaves the
 * stream at the first payload byte. Loading a mip relies on that position and seeks forward from
 * it by the mip's own offset. No state is kept between calls, and the loading side reports failure
 * only through its result.
 */
#include "engine/core/files/streamable_texture.h"

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <system_error>

#include "engine/core/log.h"
#include "engine/core/platform/platform_stream.h"

namespace kavo::rhi {
namespace {

using core::Log;
using core::LogLevel;

// Each byte is widened before its shift, so the top byte never lands in a signed int's sign bit
// and the result doesn't depend on the machine's byte order.
std::uint32_t ReadU32LE(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

bool IsSupportedFormat(std::uint32_t format) {
    return format >= 1 && format <= 4;
}

// First payload byte, counted from the start of the file: 32 + 16 x 3 = 80 for three mips. The
// product is 64-bit because the count may come straight from an untested file, and 16 x 268435456
// would wrap to 0 in 32 bits.
std::uint64_t TableEnd(std::uint32_t mipCount) {
    return kStreamableHeaderSize + static_cast<std::uint64_t>(kStreamableMipRecordSize) * mipCount;
}

// Length of an open file; the stream is left at its start. Nothing on error.
bool MeasureFile(std::ifstream& stream, std::uint64_t& fileSize) {
    stream.seekg(0, std::ios::end);
    // A failed tellg gives -1, which the check below turns away before the cast to unsigned.
    const std::streamoff end = stream.tellg();
    stream.seekg(0, std::ios::beg);
    if (end < 0 || !stream.good()) {
        return false;
    }
    fileSize = static_cast<std::uint64_t>(end);
    return true;
}

// Opens, checks header and table, and reports the file length so callers can
// bound every later read by what the file really holds.
bool OpenChecked(std::string_view path, StreamableTexture& texture, std::uint32_t& mipCount, std::uint32_t& payloadSize,
                 std::ifstream& stream, std::uint64_t& fileSize) {
    // Opened without blocking and only when it is a regular file: a pipe in
    // a texture's place never stalls the streamer.
    std::ifstream file;
    if (pal::OpenInputStream(path, file) != pal::ReadStatus::Ok || !MeasureFile(file, fileSize)) {
        return false;
    }
    std::vector<std::uint8_t> bytes(kStreamableHeaderSize);
    if (!file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
        return false;
    }
    // Everything is decoded into locals first, so a rejected file leaves the caller's texture,
    // counts and stream as they were. Only the file length may already be set.
    StreamableTexture header;
    std::uint32_t count = 0;
    std::uint32_t payload = 0;
    if (!ParseStreamableHeader(bytes.data(), bytes.size(), header, count, payload)) {
        return false;
    }
    // A corrupt count must not size a buffer: the table has to fit in the file.
    const std::uint64_t tableEnd = TableEnd(count);
    // A count of 4294967295 would ask for a table ending at byte 68719476752; comparing with the
    // real length stops that before the resize.
    if (tableEnd > fileSize) {
        return false;
    }
    // Resizing keeps the header bytes in front, which the table check expects since it skips them
    // itself. The stream already stands just past the header, so only the table remains to be
    // read.
    bytes.resize(static_cast<std::size_t>(tableEnd));
    const auto tableBytes = static_cast<std::streamsize>(tableEnd - kStreamableHeaderSize);
    if (!file.read(reinterpret_cast<char*>(bytes.data() + kStreamableHeaderSize), tableBytes)) {
        return false;
    }
    if (!ValidateStreamableMipTable(bytes.data(), bytes.size(), header.format, count, payload, header.mips)) {
        return false;
    }
    // Copied member by member, which leaves the caller's pixels untouched.
    texture.width = header.width;
    texture.height = header.height;
    texture.format = header.format;
    texture.mips = std::move(header.mips);
    mipCount = count;
    payloadSize = payload;
    // Moving the stream keeps its read position, now at the first payload byte.
    stream = std::move(file);
    return true;
}

}  // namespace

void AppendU32LE(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFFu));
    bytes.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFFu));
    bytes.push_back(static_cast<std::uint8_t>((value >> 16) & 0xFFu));
    bytes.push_back(static_cast<std::uint8_t>((value >> 24) & 0xFFu));
}

// All checks come before the disk is touched, so a refused texture creates no folder and leaves an
// existing target alone.
bool SaveStreamableTexture(std::string_view path, const StreamableTexture& texture) {
    if (texture.width == 0 || texture.height == 0 || texture.mips.empty()) {
        Log(LogLevel::Error, "Core", "SaveStreamableTexture: empty texture");
        return false;
    }
    if (!IsSupportedFormat(texture.format)) {
        Log(LogLevel::Error, "Core", "SaveStreamableTexture: unsupported format {}", texture.format);
        return false;
    }
    std::uint64_t total = 0;
    for (const StreamableMip& mip : texture.mips) {
        total += mip.size;
    }
    // The sizes must account for every pixel byte: mips of 64, 16 and 4 bytes need a buffer of
    // exactly 84.
    if (total != texture.pixels.size()) {
        Log(LogLevel::Error, "Core", "SaveStreamableTexture: pixel buffer size ({}) doesn't match mip total ({})",
            texture.pixels.size(), total);
        return false;
    }
    // The payload size and the mip count are u32 words in the file.
    if (total > std::numeric_limits<std::uint32_t>::max() ||
        texture.mips.size() > std::numeric_limits<std::uint32_t>::max() / kStreamableMipRecordSize) {
        Log(LogLevel::Error, "Core", "SaveStreamableTexture: texture too large ({} bytes, {} mips)", total,
            texture.mips.size());
        return false;
    }

    const std::string target(path);
    const std::filesystem::path parent = std::filesystem::path(target).parent_path();
    // A bare file name has an empty parent and needs no folder. A folder that already exists is
    // not an error.
    if (!parent.empty()) {
        std::error_code error;
        std::filesystem::create_directories(parent, error);
        if (error) {
            Log(LogLevel::Error, "Core", "SaveStreamableTexture: mkdir failed for '{}': {}", target, error.message());
            return false;
        }
    }

    // The limit check above makes this cast lossless.
    const auto mipCount = static_cast<std::uint32_t>(texture.mips.size());
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(TableEnd(mipCount)) + texture.pixels.size());
    // Eight words make up the 32-byte header. Their order is fixed by the byte offsets
    // ParseStreamableHeader reads, so the two must change together, along with the version.
    AppendU32LE(bytes, kStreamableMagic);
    AppendU32LE(bytes, kStreamableVersion);
    AppendU32LE(bytes, texture.width);
    AppendU32LE(bytes, texture.height);
    AppendU32LE(bytes, mipCount);
    AppendU32LE(bytes, texture.format);
    AppendU32LE(bytes, 0);  // reserved
    AppendU32LE(bytes, static_cast<std::uint32_t>(total));
    // Records go out as the caller filled them. The loaders accept one only when its size is width
    // x height x 4 and it ends inside the payload.
    for (const StreamableMip& mip : texture.mips) {
        AppendU32LE(bytes, mip.width);
        AppendU32LE(bytes, mip.height);
        AppendU32LE(bytes, mip.offset);
        AppendU32LE(bytes, mip.size);
    }
    bytes.insert(bytes.end(), texture.pixels.begin(), texture.pixels.end());

    // Written beside the target and renamed over it, so readers (the streamer's
    // workers among them) never see a half-written file.
    const pal::WriteResult written =
        pal::ReplaceFile(target, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!written.Ok()) {
        Log(LogLevel::Error, "Core", "SaveStreamableTexture: writing '{}' failed ({})", target, written.step);
        return false;
    }
    return true;
}

// The null and length tests come first, so no word is read outside the buffer. The outputs are set
// only after every check has passed.
bool ParseStreamableHeader(const std::uint8_t* bytes, std::size_t length, StreamableTexture& texture,
                           std::uint32_t& mipCount, std::uint32_t& payloadSize) {
    if (bytes == nullptr || length < kStreamableHeaderSize || ReadU32LE(bytes) != kStreamableMagic) {
        return false;
    }
    if (ReadU32LE(bytes + 4) != kStreamableVersion) {
        return false;
    }
    const std::uint32_t width = ReadU32LE(bytes + 8);
    const std::uint32_t height = ReadU32LE(bytes + 12);
    const std::uint32_t count = ReadU32LE(bytes + 16);
    const std::uint32_t format = ReadU32LE(bytes + 20);
    if (width == 0 || height == 0 || count == 0 || !IsSupportedFormat(format)) {
        return false;
    }
    // Word 24 is reserved and ignored; the payload size is checked against the table.
    texture.width = width;
    texture.height = height;
    texture.format = format;
    mipCount = count;
    payloadSize = ReadU32LE(bytes + 28);
    return true;
}

// The pointer is to the start of the file image, not to the table. The format is only checked for
// being known, since all four take 4 bytes per texel. On failure the mips may be left resized and
// partly filled, so callers should use them only after success.
bool ValidateStreamableMipTable(const std::uint8_t* bytes, std::size_t length, std::uint32_t format,
                                std::uint32_t mipCount, std::uint32_t payloadSize, std::vector<StreamableMip>& mips) {
    if (bytes == nullptr || length < TableEnd(mipCount) || !IsSupportedFormat(format)) {
        return false;
    }
    mips.resize(mipCount);
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < mipCount; ++i) {
        const std::uint8_t* record = bytes + kStreamableHeaderSize + std::size_t{kStreamableMipRecordSize} * i;
        StreamableMip& mip = mips[i];
        mip.width = ReadU32LE(record);
        mip.height = ReadU32LE(record + 4);
        mip.offset = ReadU32LE(record + 8);
        mip.size = ReadU32LE(record + 12);
        // 64-bit so a huge width or height cannot wrap into a matching size.
        const std::uint64_t expected = std::uint64_t{mip.width} * mip.height * 4u;
        // Offsets count from the payload start, so with an 84-byte payload a 4-byte mip may begin
        // at 80 but not at 81.
        if (mip.size != expected || std::uint64_t{mip.offset} + mip.size > payloadSize) {
            return false;
        }
        total += mip.size;
    }
    // Payload bytes that no record accounts for make the file invalid: 4x4, 2x2 and 1x1 levels
    // give 64 + 16 + 4, so the header must say 84.
    return total == payloadSize;
}

// The file length is not passed on, and only the header and table have been read by now. A file
// whose payload is cut short still opens, so the caller has to check its own payload reads.
bool OpenStreamableTexture(std::string_view path, StreamableTexture& texture, std::uint32_t& mipCount,
                           std::uint32_t& payloadSize, std::ifstream& stream) {
    std::uint64_t fileSize = 0;
    return OpenChecked(path, texture, mipCount, payloadSize, stream, fileSize);
}

StreamedMip LoadStreamableMip(std::string_view path, std::uint32_t textureId, std::uint32_t mipIndex) {
    StreamedMip result;
    // Filled in before anything can fail, so a failed result can still be matched to its request.
    result.textureId = textureId;
    result.mipIndex = mipIndex;

    StreamableTexture texture;
    std::uint32_t mipCount = 0;
    std::uint32_t payloadSize = 0;
    std::ifstream stream;
    std::uint64_t fileSize = 0;
    // The index is compared only after a successful open, because the count is 0 until then.
    if (!OpenChecked(path, texture, mipCount, payloadSize, stream, fileSize) || mipIndex >= mipCount) {
        return result;
    }
    const StreamableMip& mip = texture.mips[mipIndex];
    // A mip cut short by the end of the file is refused rather than padded
    // with zeros: a half-black texture would pass for a good one.
    const std::uint64_t mipEnd = TableEnd(mipCount) + mip.offset + mip.size;
    // The sum is 64-bit because TableEnd is. For three mips, a last level at offset 80 with 4
    // bytes ends at 80 + 80 + 4 = 164, and a 163-byte file is refused. Passing this also means the
    // buffer below is never larger than the file.
    if (mipEnd > fileSize) {
        return result;
    }
    // Relative to the payload start where the open left the stream: offset 64 in a three-mip file
    // lands on byte 144.
    stream.seekg(static_cast<std::streamoff>(mip.offset), std::ios::cur);
    if (!stream.good()) {
        return result;
    }
    result.texels.resize(mip.size);
    // A record with a zero width or height has size 0 and passes the table check; it succeeds here
    // with no texels and no read.
    if (mip.size > 0 &&
        !stream.read(reinterpret_cast<char*>(result.texels.data()), static_cast<std::streamsize>(mip.size))) {
        // Drops what a short read left behind, so a failed result carries no partial texels.
        result.texels.clear();
        return result;
    }
    result.success = true;
    return result;
}

}  // namespace kavo::rhi
