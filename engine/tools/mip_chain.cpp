#include "engine/tools/mip_chain.h"

#include <algorithm>

namespace kavo::tools {

std::vector<MipLevel> BuildMipChain(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height) {
    std::vector<MipLevel> chain;
    MipLevel base;
    base.width = width;
    base.height = height;
    base.pixels.assign(pixels, pixels + static_cast<std::size_t>(width) * height * 4);
    chain.push_back(std::move(base));
    while (chain.back().width > 1 || chain.back().height > 1) {
        chain.push_back(DownsampleBox2x2(chain.back()));
    }
    return chain;
}

MipLevel DownsampleBox2x2(const MipLevel& level) {
    const std::uint32_t w = level.width;
    const std::uint32_t h = level.height;
    MipLevel out;
    out.width = std::max(1u, w / 2);
    out.height = std::max(1u, h / 2);
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 4);
    const auto texel = [&level, w](std::uint32_t x, std::uint32_t y) {
        return level.pixels.data() + (static_cast<std::size_t>(y) * w + x) * 4;
    };
    for (std::uint32_t y = 0; y < out.height; ++y) {
        const std::uint32_t y0 = std::min(2 * y, h - 1);
        const std::uint32_t y1 = std::min(2 * y + 1, h - 1);
        for (std::uint32_t x = 0; x < out.width; ++x) {
            const std::uint32_t x0 = std::min(2 * x, w - 1);
            const std::uint32_t x1 = std::min(2 * x + 1, w - 1);
            const std::uint8_t* a = texel(x0, y0);
            const std::uint8_t* b = texel(x1, y0);
            const std::uint8_t* c = texel(x0, y1);
            const std::uint8_t* d = texel(x1, y1);
            std::uint8_t* target = out.pixels.data() + (static_cast<std::size_t>(y) * out.width + x) * 4;
            for (int channel = 0; channel < 4; ++channel) {
                target[channel] = static_cast<std::uint8_t>((a[channel] + b[channel] + c[channel] + d[channel] + 2) / 4);
            }
        }
    }
    return out;
}

std::vector<MipLevel> CutMipChain(const std::vector<MipLevel>& chain, std::uint32_t maxSide) {
    std::size_t first = chain.empty() ? 0 : chain.size() - 1;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        if (std::max(chain[i].width, chain[i].height) <= maxSide) {
            first = i;
            break;
        }
    }
    return std::vector<MipLevel>(chain.begin() + static_cast<std::ptrdiff_t>(first), chain.end());
}

}  // namespace kavo::tools
