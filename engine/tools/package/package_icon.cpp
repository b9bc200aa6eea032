/*
 * Turns an .ico file into a single PNG file. ExportIconPng runs the steps in order: ReadIcoImages
 * splits the file into its images, LargestIconAsPng picks one and converts it if it is a bitmap,
 * and the result is written out. A failing step ends the run with a message in the error string,
 * so no write is tried without a finished PNG.
 */
#include "engine/tools/package/package_icon.h"

#include <cstring>
#include <iterator>
#include <string>

#include "engine/core/image/png_encoder.h"
#include "engine/core/platform/platform_file.h"

#include "engine/tools/package/verified_file_write.h"

namespace kavo::tools {
namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Bitmaps larger than this are not converted (an .ico entry names at most 256).
constexpr std::int64_t kMaxBitmapSide = 1024;

// Little-endian reads put together byte by byte, so neither alignment nor host byte order matters.
// They check no bounds: the caller must know that 2 or 4 bytes are there.
std::uint32_t U16(const std::uint8_t* p) { return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8); }
std::uint32_t U32(const std::uint8_t* p) { return U16(p) | (U16(p + 2) << 16); }

// An .ico entry holds either a whole PNG stream or a bare bitmap; the signature tells them apart.
bool IsPng(const std::vector<std::uint8_t>& bytes) {
    return bytes.size() >= sizeof(kPngSignature) && std::memcmp(bytes.data(), kPngSignature, sizeof(kPngSignature)) == 0;
}

// A bitmap image of an .ico (BITMAPINFOHEADER, then bottom-up rows, then a
// 1-bit AND mask) as top-down RGBA; empty when it is not a 24- or 32-bit
// uncompressed bitmap that fits its bytes.
std::vector<std::uint8_t> BitmapToRgba(const std::vector<std::uint8_t>& bytes, std::uint32_t& width,
                                       std::uint32_t& height) {
    // The fixed fields read below end at byte 20, well inside these 40 bytes.
    if (bytes.size() < 40 || U32(bytes.data()) < 40) {
        return {};
    }
    // Read as signed, so a negative width or height stays negative and is refused below. The
    // stored height covers both colour and mask rows: a 32-pixel icon says 64.
    const std::int64_t w = static_cast<std::int32_t>(U32(bytes.data() + 4));
    const std::int64_t doubled = static_cast<std::int32_t>(U32(bytes.data() + 8));
    const std::uint32_t bits = U16(bytes.data() + 14);
    const std::uint32_t compression = U32(bytes.data() + 16);
    const std::int64_t h = doubled / 2;  // colour rows, then as many mask rows
    if (w <= 0 || h <= 0 || w > kMaxBitmapSide || h > kMaxBitmapSide || (bits != 24 && bits != 32) ||
        compression != 0) {
        return {};
    }
    const std::uint64_t header = U32(bytes.data());
    // Rows are padded to whole 4-byte units: 17 pixels at 24 bits are 51 bytes, stored as 52, and
    // their mask row takes 4.
    const std::uint64_t colourStride = ((static_cast<std::uint64_t>(w) * bits + 31) / 32) * 4;
    const std::uint64_t maskStride = ((static_cast<std::uint64_t>(w) + 31) / 32) * 4;
    const std::uint64_t colourBytes = colourStride * static_cast<std::uint64_t>(h);
    // Missing mask rows are tolerated and leave a 24-bit image opaque; missing colour rows are
    // not.
    const bool hasMask = header + colourBytes + maskStride * static_cast<std::uint64_t>(h) <= bytes.size();
    if (header + colourBytes > bytes.size()) {
        return {};
    }
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w * h * 4));
    for (std::int64_t y = 0; y < h; ++y) {
        // Row 0 of the result is the last one stored.
        const std::uint8_t* row = bytes.data() + header + colourStride * static_cast<std::uint64_t>(h - 1 - y);
        const std::uint8_t* mask =
            bytes.data() + header + colourBytes + maskStride * static_cast<std::uint64_t>(h - 1 - y);
        for (std::int64_t x = 0; x < w; ++x) {
            const std::uint8_t* src = row + x * (bits / 8);
            std::uint8_t* dst = rgba.data() + (y * w + x) * 4;
            // Stored as blue, green, red.
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
            if (bits == 32) {
                dst[3] = src[3];
            } else {
                // The leftmost pixel is the high bit: x = 10 reads bit 5 of mask[1]. A set bit
                // means transparent.
                const bool transparent = hasMask && ((mask[x / 8] >> (7 - x % 8)) & 1) != 0;
                dst[3] = transparent ? 0 : 255;
            }
        }
    }
    width = static_cast<std::uint32_t>(w);
    height = static_cast<std::uint32_t>(h);
    return rgba;
}

}  // namespace

bool ReadIcoImages(std::string_view path, std::vector<IcoImage>& images, std::string& error) {
    const std::string file(path);
    std::vector<std::uint8_t> bytes;
    // An icon is at most a few megabytes; a pipe or a huge file reads as none.
    constexpr std::uint64_t kMaxIcoBytes = std::uint64_t{16} << 20;
    if (const pal::BoundedRead read = pal::ReadFileBounded(file, kMaxIcoBytes); read.Ok()) {
        bytes.assign(read.bytes.begin(), read.bytes.end());
    }
    // An unreadable file leaves bytes empty and fails here too.
    if (bytes.size() < 6 || U16(bytes.data()) != 0 || U16(bytes.data() + 2) != 1 || U16(bytes.data() + 4) == 0) {
        error = "not an .ico file: " + file;
        return false;
    }
    const std::uint32_t count = U16(bytes.data() + 4);
    if (bytes.size() < 6 + 16 * static_cast<std::uint64_t>(count)) {
        error = "truncated .ico: " + file;
        return false;
    }
    // Collected locally, so the caller's list is unchanged when a later entry fails.
    std::vector<IcoImage> read;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = bytes.data() + 6 + 16 * static_cast<std::size_t>(i);
        const std::uint64_t size = U32(entry + 8);
        const std::uint64_t offset = U32(entry + 12);
        // The sum is 64-bit, so two 32-bit values cannot wrap past the check. One bad entry
        // rejects the whole file.
        if (size == 0 || offset + size > bytes.size()) {
            error = "corrupt .ico entry in " + file;
            return false;
        }
        IcoImage image;
        // One byte cannot hold 256, so the format writes it as 0.
        image.width = entry[0] == 0 ? 256u : entry[0];
        image.height = entry[1] == 0 ? 256u : entry[1];
        image.bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                           bytes.begin() + static_cast<std::ptrdiff_t>(offset + size));
        read.push_back(std::move(image));
    }
    images = std::move(read);
    return true;
}

std::vector<std::uint8_t> LargestIconAsPng(const std::vector<IcoImage>& images) {
    std::vector<std::uint8_t> best;
    std::uint64_t bestArea = 0;
    for (const IcoImage& image : images) {
        const std::uint64_t area = static_cast<std::uint64_t>(image.width) * image.height;
        // Ranked by the size the entry states, not the decoded one; on a tie the earlier image
        // stays. bestArea grows only after a success, so with sizes 16, 48 and 32, where 48 cannot
        // be converted, 32 wins.
        if (area <= bestArea) {
            continue;
        }
        // Passed on unchanged, with nothing but its signature checked.
        if (IsPng(image.bytes)) {
            best = image.bytes;
            bestArea = area;
            continue;
        }
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        const std::vector<std::uint8_t> rgba = BitmapToRgba(image.bytes, width, height);
        if (rgba.empty()) {
            continue;
        }
        const std::string png = core::EncodePng(rgba.data(), width, height);
        if (!png.empty()) {
            best.assign(png.begin(), png.end());
            bestArea = area;
        }
    }
    return best;
}

bool ExportIconPng(std::string_view icoPath, std::string_view pngPath, std::string& error) {
    std::vector<IcoImage> images;
    if (!ReadIcoImages(icoPath, images, error)) {
        return false;
    }
    const std::vector<std::uint8_t> png = LargestIconAsPng(images);
    // Empty when the list is empty or no image could be converted.
    if (png.empty()) {
        error = "no usable image in " + std::string(icoPath);
        return false;
    }
    // The length is passed explicitly because PNG data contains zero bytes.
    if (!WriteFileVerified(pngPath, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()))) {
        error = "failed to write " + std::string(pngPath);
        return false;
    }
    return true;
}

}  // namespace kavo::tools
