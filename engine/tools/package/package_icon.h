#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavo::tools {

/// One image of an .ico file, as stored (a PNG stream or a bitmap without its
/// file header), with the size its directory entry gives (0 read as 256).
struct IcoImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> bytes;
};

/// Reads the images of the .ico file at `path`. False with `error` set to
/// "not an .ico file: <path>" (fewer than 6 bytes, a reserved field not 0, a
/// type not 1 or no images), "truncated .ico: <path>" (the directory runs
/// past the end) or "corrupt .ico entry in <path>" (an image of size 0 or
/// past the end); `error` is untouched on success.
[[nodiscard]] bool ReadIcoImages(std::string_view path, std::vector<IcoImage>& images, std::string& error);

/// The largest image that can be shown as a PNG: PNG images as stored,
/// 32-bit and 24-bit bitmaps converted. Empty when there is none.
[[nodiscard]] std::vector<std::uint8_t> LargestIconAsPng(const std::vector<IcoImage>& images);

/// The packaged program's icon: ELF programs carry none, so the largest
/// usable image of the .ico is written as `pngPath`. False with `error` set
/// as ReadIcoImages does, or to "no usable image in <path>" / "failed to
/// write <pngPath>".
[[nodiscard]] bool ExportIconPng(std::string_view icoPath, std::string_view pngPath, std::string& error);

}  // namespace kavo::tools
