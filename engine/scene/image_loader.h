#pragma once

#include <cstdint>
#include <string>

#include "engine/rhi/formats/image_decoder.h"

namespace kavo::scene {

/// Largest width or height an image may have; larger images are refused
/// before any texel storage is allocated.
inline constexpr int kMaxImageDimension = rhi::kMaxImageDimension;

/// Decodes an image file (PNG, JPEG, TGA, BMP, ... as stb_image reads them)
/// into 8-bit RGBA texels, rows top to bottom. The file is read through the
/// VFS first, then straight from disk under the same path. On success sets
/// width and height, sets channels to 4 and returns width * height * 4 bytes
/// that the caller releases with std::free. On failure logs "Failed to load
/// image: {} ({})" with the path and the reason, and returns null. The
/// decoding itself is the renderer's (rhi::DecodeImageRGBA), which texture
/// loading uses below the scene layer.
/// `source` says where the path came from (see core::VfsPathSource).
[[nodiscard]] std::uint8_t* LoadImageRGBA(const std::string& path, int* width, int* height, int* channels,
                                          core::VfsPathSource source = core::VfsPathSource::Content);

}  // namespace kavo::scene
