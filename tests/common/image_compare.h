#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kavo::test {

/// An 8-bit RGBA image read from a PNG.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // rows top first, 4 bytes per pixel
};

/// Reads a PNG; an empty image when it cannot be read.
RgbaImage LoadPng(const std::filesystem::path& path);

/// Writes an RGBA image as a PNG (creating parent folders); false on failure.
bool WritePng(const std::filesystem::path& path, const RgbaImage& image);

/// How far two images of the same size differ.
struct ImageDifference {
    bool sameSize = false;
    double meanAbsolute = 0.0;  // over every channel, 0..255
    double fractionOver = 0.0;  // pixels with a channel differing by more than the threshold
};

ImageDifference CompareImages(const RgbaImage& a, const RgbaImage& b, int threshold);

/// Compares a capture with a stored baseline. With KAVO_UPDATE_BASELINES=1 in
/// the environment the capture becomes the baseline instead (and the
/// comparison passes).
ImageDifference CompareWithBaseline(const std::filesystem::path& capture, const std::filesystem::path& baseline,
                                    int threshold);

}  // namespace kavo::test
