#include "tests/common/image_compare.h"

#include <cstdlib>
#include <system_error>

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

namespace kavo::test {

RgbaImage LoadPng(const std::filesystem::path& path) {
    RgbaImage image;
    int channels = 0;
    stbi_uc* data = stbi_load(path.c_str(), &image.width, &image.height, &channels, 4);
    if (data == nullptr) {
        return {};
    }
    image.pixels.assign(data, data + static_cast<std::size_t>(image.width) * image.height * 4);
    stbi_image_free(data);
    return image;
}

bool WritePng(const std::filesystem::path& path, const RgbaImage& image) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    return stbi_write_png(path.c_str(), image.width, image.height, 4, image.pixels.data(), image.width * 4) != 0;
}

ImageDifference CompareImages(const RgbaImage& a, const RgbaImage& b, int threshold) {
    ImageDifference result;
    result.sameSize =
        a.width == b.width && a.height == b.height && !a.pixels.empty() && a.pixels.size() == b.pixels.size();
    if (!result.sameSize) {
        return result;
    }
    double sum = 0.0;
    std::size_t over = 0;
    for (std::size_t p = 0; p < a.pixels.size(); p += 4) {
        bool differs = false;
        for (std::size_t c = 0; c < 4; ++c) {
            const int d = std::abs(int(a.pixels[p + c]) - int(b.pixels[p + c]));
            sum += d;
            differs = differs || d > threshold;
        }
        over += differs ? 1 : 0;
    }
    result.meanAbsolute = sum / static_cast<double>(a.pixels.size());
    result.fractionOver = static_cast<double>(over) / static_cast<double>(a.pixels.size() / 4);
    return result;
}

ImageDifference CompareWithBaseline(const std::filesystem::path& capture, const std::filesystem::path& baseline,
                                    int threshold) {
    if (const char* update = std::getenv("KAVO_UPDATE_BASELINES"); update != nullptr && std::string(update) == "1") {
        std::error_code ec;
        std::filesystem::create_directories(baseline.parent_path(), ec);
        std::filesystem::copy_file(capture, baseline, std::filesystem::copy_options::overwrite_existing, ec);
    }
    return CompareImages(LoadPng(capture), LoadPng(baseline), threshold);
}

}  // namespace kavo::test
