#include "engine/core/image/png_encoder.h"

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <stb/stb_image.h>

namespace kavo::core {
namespace {

std::vector<std::uint8_t> Decode(const std::string& png, int& width, int& height) {
    int channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.data()), static_cast<int>(png.size()),
                                            &width, &height, &channels, 4);
    if (pixels == nullptr) {
        return {};
    }
    std::vector<std::uint8_t> out(pixels, pixels + static_cast<std::size_t>(width) * height * 4);
    stbi_image_free(pixels);
    return out;
}

// Every byte comes back, alpha included: noise defeats the filter's
// prediction, edges and a flat run exercise the first column and the
// wrap of the sub filter from one row to the next.
TEST(PngEncoderTest, DecodesToTheSamePixels) {
    struct Size {
        std::uint32_t width;
        std::uint32_t height;
    };
    const Size sizes[] = {{1, 1}, {3, 2}, {1, 17}, {257, 3}, {1280, 720}};
    std::mt19937 random(7);
    for (const Size& size : sizes) {
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size.width) * size.height * 4);
        for (std::size_t i = 0; i < rgba.size(); ++i) {
            // Left half noise, right half flat, so both kinds of rows occur.
            const bool noisy = (i / 4) % size.width < size.width / 2 + 1;
            rgba[i] = noisy ? static_cast<std::uint8_t>(random()) : static_cast<std::uint8_t>(i % 4 * 60);
        }
        const std::string png = EncodePng(rgba.data(), size.width, size.height);
        ASSERT_FALSE(png.empty()) << size.width << "x" << size.height;
        int width = 0;
        int height = 0;
        EXPECT_EQ(Decode(png, width, height), rgba) << size.width << "x" << size.height;
        EXPECT_EQ(width, static_cast<int>(size.width));
        EXPECT_EQ(height, static_cast<int>(size.height));
    }
}

TEST(PngEncoderTest, RefusesWhatItCannotEncode) {
    const std::uint8_t pixel[4] = {1, 2, 3, 4};
    const std::uint32_t tooWide = static_cast<std::uint32_t>(std::numeric_limits<int>::max() / 4) + 1;
    EXPECT_TRUE(EncodePng(nullptr, 1, 1).empty());
    EXPECT_TRUE(EncodePng(pixel, 0, 1).empty());
    EXPECT_TRUE(EncodePng(pixel, 1, 0).empty());
    EXPECT_TRUE(EncodePng(pixel, tooWide, 1).empty());
    EXPECT_TRUE(EncodePng(pixel, 1, std::numeric_limits<std::uint32_t>::max()).empty());
    // Each side fits an int, their product does not.
    EXPECT_TRUE(EncodePng(pixel, 30000, 30000).empty());
}

}  // namespace
}  // namespace kavo::core
