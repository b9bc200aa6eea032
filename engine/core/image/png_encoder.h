#pragma once

#include <cstdint>
#include <string>

namespace kavo::core {

/// Encodes an RGBA image (4 bytes per pixel, rows top to bottom, stride
/// width x 4) as an 8-bit RGBA PNG. Empty when the image is empty, too large
/// for the encoder, or the encoding fails.
[[nodiscard]] std::string EncodePng(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height);

}  // namespace kavo::core
