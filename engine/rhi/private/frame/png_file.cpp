/*
 * Encodes the whole PNG in memory and goes on to the file write only if the encoder returned data,
 * so a failed encode leaves the path untouched.
 */
#include "engine/rhi/private/frame/png_file.h"

#include <string>

#include "engine/core/image/png_encoder.h"
#include "engine/core/platform/platform_file.h"

namespace kavo::rhi {

bool WritePNGFile(const std::string& path, std::uint32_t width, std::uint32_t height, const std::uint8_t* rgba) {
    const std::string encoded = core::EncodePng(rgba, width, height);
    return !encoded.empty() && pal::WriteFile(path, encoded);
}

}  // namespace kavo::rhi
