#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kavo::tools {

/// One level of a texture: 8-bit RGBA texels, rows packed, top row first.
struct MipLevel {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;  // width x height x 4 bytes
};

/// Level 0 is a copy of the pixels; each further level halves the previous
/// one (DownsampleBox2x2) until both sides are 1. A 256x64 image gives 9 levels.
[[nodiscard]] std::vector<MipLevel> BuildMipChain(const std::uint8_t* pixels, std::uint32_t width,
                                                  std::uint32_t height);

/// The next smaller level: each side halved (rounded down, at least 1), each
/// texel the rounded mean (sum + 2) / 4 of a 2x2 box of stored values. An odd
/// last column or row is not sampled; a side of 1 samples its one column or
/// row twice.
[[nodiscard]] MipLevel DownsampleBox2x2(const MipLevel& level);

/// The index of the first level whose larger side is at most maxSide (the
/// last level always qualifies); 0 for an empty chain.
[[nodiscard]] std::size_t FirstLevelWithin(const std::vector<MipLevel>& chain, std::uint32_t maxSide);

/// A copy of the tail of a chain from FirstLevelWithin(chain, maxSide).
[[nodiscard]] std::vector<MipLevel> CutMipChain(const std::vector<MipLevel>& chain, std::uint32_t maxSide);

}  // namespace kavo::tools
