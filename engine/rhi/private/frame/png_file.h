#pragma once

#include <cstdint>
#include <string>

namespace kavo::rhi {

/// Writes an RGBA image (4 bytes per pixel, rows top to bottom, stride
/// width x 4) as a PNG file, replacing any file at the path only once the
/// whole file is written. False when encoding or writing fails.
[[nodiscard]] bool WritePNGFile(const std::string& path, std::uint32_t width, std::uint32_t height,
                                const std::uint8_t* rgba);

}  // namespace kavo::rhi
