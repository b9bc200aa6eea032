#pragma once

#include <cstdint>
#include <string>

#include "engine/core/files/vfs.h"

namespace kavo::rhi {

/// Largest width or height an image may have; larger images are refused
/// before any texel storage is allocated.
inline constexpr int kMaxImageDimension = 16384;

/// Decodes an image file (PNG, JPEG, TGA, BMP, ... as stb_image reads them)
/// into 8-bit RGBA texels, rows top to bottom. The file is read through the
/// VFS first, then straight from disk under the same path. On success sets
/// width and height, sets channels to 4 and returns width * height * 4 bytes
/// that the caller releases with std::free. On failure logs "Failed to load
/// image: {} ({})" with the path and the reason, and returns null. `source`
/// says where the path came from (a user-chosen path is not held to the
/// file system's content-path rule).
///
/// The decoder lives with the renderer because texture loading falls back to
/// it; the scene layer's image loader forwards here.
[[nodiscard]] std::uint8_t* DecodeImageRGBA(const std::string& path, int* width, int* height, int* channels,
                                            core::VfsPathSource source = core::VfsPathSource::Content);

}  // namespace kavo::rhi
