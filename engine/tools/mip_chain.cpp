/*
 * Builds a chain of RGBA-sized (four bytes per texel) levels by repeated halving, and trims its
 * large end to a side limit. Each level is computed from the one before it, so rounding carries
 * down the chain. Levels own their pixels, and cutting copies them, leaving the source chain
 * unchanged.
 */
#include "engine/tools/mip_chain.h"

#include <algorithm>

namespace kavo::tools {

std::vector<MipLevel> BuildMipChain(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height) {
    std::vector<MipLevel> chain;
    MipLevel base;
    base.width = width;
    base.height = height;
    // The caller's buffer must hold width * height * 4 bytes. Widening width first keeps the
    // product out of 32-bit arithmetic.
    base.pixels.assign(pixels, pixels + static_cast<std::size_t>(width) * height * 4);
    chain.push_back(std::move(base));
    while (chain.back().width > 1 || chain.back().height > 1) {
        // The new level is complete before push_back can reallocate the storage chain.back()
        // refers to. A 5x3 image gives 5x3, 2x1, 1x1.
        chain.push_back(DownsampleBox2x2(chain.back()));
    }
    return chain;
}

MipLevel DownsampleBox2x2(const MipLevel& level) {
    const std::uint32_t w = level.width;
    const std::uint32_t h = level.height;
    MipLevel out;
    // Halving rounds down: a width of 5 gives 2, whose boxes read columns 0 to 3, so the last
    // column adds nothing.
    out.width = std::max(1u, w / 2);
    out.height = std::max(1u, h / 2);
    const std::uint64_t outRowBytes = static_cast<std::uint64_t>(out.width) * 4;
    out.pixels.resize(static_cast<std::size_t>(outRowBytes * out.height));
    // Below the halved width every 2x2 box lies inside the level, so only a
    // side of 1 needs the clamp: it reads its one column (or row) twice.
    const std::size_t columnStep = w > 1 ? 4 : 0;
    const std::uint64_t rowBytes = static_cast<std::uint64_t>(w) * 4;
    for (std::uint64_t y = 0; y < out.height; ++y) {
        const std::uint64_t y0 = std::min<std::uint64_t>(2 * y, h - 1);
        const std::uint64_t y1 = std::min<std::uint64_t>(2 * y + 1, h - 1);
        const std::uint8_t* top = level.pixels.data() + y0 * rowBytes;
        const std::uint8_t* bottom = level.pixels.data() + y1 * rowBytes;
        std::uint8_t* target = out.pixels.data() + y * outRowBytes;
        for (std::uint32_t x = 0; x < out.width; ++x) {
            const std::size_t left = static_cast<std::size_t>(x) * 2 * 4;
            const std::size_t right = left + columnStep;
            for (std::size_t channel = 0; channel < 4; ++channel) {
                const unsigned sum = top[left + channel] + top[right + channel] + bottom[left + channel] +
                                     bottom[right + channel] + 2u;
                // The added 2 rounds to nearest: 1, 2, 2, 2 sum to 7, and 9 / 4 gives 2 instead of
                // 1. Four times 255 still gives 255.
                target[static_cast<std::size_t>(x) * 4 + channel] = static_cast<std::uint8_t>(sum / 4);
            }
        }
    }
    return out;
}

std::size_t FirstLevelWithin(const std::vector<MipLevel>& chain, std::uint32_t maxSide) {
    for (std::size_t i = 0; i < chain.size(); ++i) {
        // Sides never grow along a built chain, so the first hit is the largest level that fits:
        // 8x4 with a limit of 4 gives index 1.
        if (std::max(chain[i].width, chain[i].height) <= maxSide) {
            return i;
        }
    }
    return chain.empty() ? 0 : chain.size() - 1;
}

std::vector<MipLevel> CutMipChain(const std::vector<MipLevel>& chain, std::uint32_t maxSide) {
    // A non-empty chain keeps at least its last level, even when none fits.
    return std::vector<MipLevel>(chain.begin() + static_cast<std::ptrdiff_t>(FirstLevelWithin(chain, maxSide)),
                                 chain.end());
}

}  // namespace kavo::tools
