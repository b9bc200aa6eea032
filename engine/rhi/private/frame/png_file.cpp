#include "engine/rhi/private/frame/png_file.h"

#include <limits>
#include <string>

#include <stb/stb_image_write.h>

#include "engine/core/platform/platform_file.h"

namespace kavo::rhi {
namespace {

void AppendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::string*>(context);
    out->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

}  // namespace

bool WritePNGFile(const std::string& path, std::uint32_t width, std::uint32_t height, const std::uint8_t* rgba) {
    constexpr std::uint32_t kMaxSide = static_cast<std::uint32_t>(std::numeric_limits<int>::max() / 4);
    if (rgba == nullptr || width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
        return false;
    }
    std::string encoded;
    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);
    if (stbi_write_png_to_func(&AppendBytes, &encoded, w, h, 4, rgba, w * 4) == 0 || encoded.empty()) {
        return false;
    }
    return pal::WriteFile(path, encoded);
}

}  // namespace kavo::rhi
