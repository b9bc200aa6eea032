/*
 * Reads and writes PNG files and judges two pictures region by region. CompareWithBaseline() loads
 * both files for CompareImages(), which leaves the counting to tools::CompareRegions() and turns
 * its totals into shares and a mean. A file that cannot be read becomes an empty image, which
 * CompareImages() reports as a size mismatch, so a missing picture fails the comparison.
 */
#include "tests/common/image_compare.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <system_error>

#include <fmt/format.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

namespace kavo::test {

RgbaImage LoadPng(const std::filesystem::path& path) {
    RgbaImage image;
    int channels = 0;
    // The last argument asks for four channels whatever the file holds, so the copy below can
    // count on 4 bytes per pixel.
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
    // The last argument is the length of a row in bytes; rows follow each other without padding. A
    // folder that could not be created shows up here as a failed write.
    return stbi_write_png(path.c_str(), image.width, image.height, 4, image.pixels.data(), image.width * 4) != 0;
}

std::string ImageDifference::Describe() const {
    if (!sameSize) {
        return "capture or baseline missing, or sizes differ";
    }
    return fmt::format("{} region(s) of {}x{} differ; worst at ({}, {}) with {:.1f}% of its pixels off; mean {:.3f}, "
                       "{:.3f}% of all pixels off",
                       failedRegions, kCompareRegionSize, kCompareRegionSize, worstRegionX, worstRegionY,
                       worstRegionFraction * 100.0, meanAbsolute, fractionOver * 100.0);
}

ImageDifference CompareImages(const RgbaImage& a, const RgbaImage& b, int threshold) {
    ImageDifference result;
    // Two empty images do not count as the same size, so a pair of missing files cannot match.
    result.sameSize =
        a.width == b.width && a.height == b.height && !a.pixels.empty() && a.pixels.size() == b.pixels.size();
    if (!result.sameSize) {
        return result;
    }
    // Alpha takes part: canvas captures carry it and a wrong blend shows there.
    const tools::RegionDifference regions = tools::CompareRegions(
        a.pixels.data(), b.pixels.data(), static_cast<std::uint32_t>(a.width), static_cast<std::uint32_t>(a.height),
        static_cast<std::uint32_t>(std::max(threshold, 0)), tools::kCompareRegionTolerancePercent, true);
    result.failedRegions = static_cast<int>(regions.failedRegions);
    // Without a pixel over the threshold there is no worst region, and its origin stays at (-1,
    // -1).
    if (regions.worstRegionShare > 0.0) {
        result.worstRegionX = static_cast<int>(regions.worstRegionX);
        result.worstRegionY = static_cast<int>(regions.worstRegionY);
        result.worstRegionFraction = regions.worstRegionShare;
    }
    // The mean is per channel and the fraction per pixel. A 2x2 image has 16 bytes: a delta sum of
    // 8 gives 0.5, and one pixel over the threshold gives 1/4.
    result.meanAbsolute = static_cast<double>(regions.channelDeltaSum) / static_cast<double>(a.pixels.size());
    result.fractionOver = static_cast<double>(regions.diffPixels) / static_cast<double>(a.pixels.size() / 4);
    return result;
}

ImageDifference CompareWithBaseline(const std::filesystem::path& capture, const std::filesystem::path& baseline,
                                    int threshold) {
    // The copy comes before the loading, so the comparison sees the new baseline. Copy errors are
    // not reported here, but a missing capture still fails to match.
    if (const char* update = std::getenv("KAVO_UPDATE_BASELINES"); update != nullptr && std::string(update) == "1") {
        std::error_code ec;
        std::filesystem::create_directories(baseline.parent_path(), ec);
        std::filesystem::copy_file(capture, baseline, std::filesystem::copy_options::overwrite_existing, ec);
    }
    return CompareImages(LoadPng(capture), LoadPng(baseline), threshold);
}

}  // namespace kavo::test
