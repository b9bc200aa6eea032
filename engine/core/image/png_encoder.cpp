// stb's PNG writer with zlib doing the deflate. stb's own compressor and its
// per-row choice among all five filters made every render-test capture and
// diff cost about 180 ms to write (1280 x 720); with one filter (sub, the
// best of the five on these pictures) and zlib at its fastest level the same
// picture takes about 50 ms and comes out smaller. The pixels are the same:
// PNG is lossless whichever filter and level wrote it.

#include "engine/core/image/png_encoder.h"

#include <cstdlib>
#include <limits>

#include <zlib.h>

namespace {

unsigned char* DeflateWithZlib(unsigned char* data, int length, int* outLength, int /*quality*/) {
    *outLength = 0;
    if (length < 0) {
        return nullptr;
    }
    uLongf capacity = compressBound(static_cast<uLong>(length));
    auto* out = static_cast<unsigned char*>(std::malloc(capacity));
    if (out == nullptr) {
        return nullptr;
    }
    if (compress2(out, &capacity, data, static_cast<uLong>(length), Z_BEST_SPEED) != Z_OK ||
        capacity > static_cast<uLongf>(std::numeric_limits<int>::max())) {
        std::free(out);
        return nullptr;
    }
    *outLength = static_cast<int>(capacity);
    return out;
}

}  // namespace

// The implementation is compiled here, file-local, so that the writer
// uses zlib whatever copy of stb another library brings along.
#define STBIW_ZLIB_COMPRESS DeflateWithZlib
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace kavo::core {
namespace {

// PNG filter type 1: each byte minus the byte one pixel to its left.
constexpr int kSubFilter = 1;

void AppendBytes(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

}  // namespace

std::string EncodePng(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height) {
    // stb keeps every size in an int, the filtered rows ((width x 4 + 1) x
    // height bytes) included: a larger image would overflow it.
    const std::uint64_t filteredBytes = (static_cast<std::uint64_t>(width) * 4 + 1) * height;
    if (rgba == nullptr || width == 0 || height == 0 ||
        filteredBytes > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
        return {};
    }
    std::string encoded;
    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);
    static const bool filterChosen = (stbi_write_force_png_filter = kSubFilter, true);
    (void)filterChosen;
    if (stbi_write_png_to_func(&AppendBytes, &encoded, w, h, 4, rgba, w * 4) == 0) {
        return {};
    }
    return encoded;
}

}  // namespace kavo::core
