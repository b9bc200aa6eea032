#include "tests/common/bloom_glow_check.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include <fmt/format.h>

namespace kavo::test {
namespace {

// Bloom spreads the light above its threshold over a few dozen pixels and
// adds it before a monotonic tone curve. So with bloom the bright areas grow
// brighter, the darker pixels just around them pick up a visible halo, and
// the dark areas well away from every bright one keep their value. A bloom
// that adds nothing, lays a uniform wash over everything or lands its glow
// away from the sources breaks one of these.
constexpr double kMinSourcesBrightened = 0.9;  // share of the sources
constexpr double kMinRingGain = 6.0;           // levels, and as much above the far gain
constexpr double kMaxFarGain = 1.5;            // levels
constexpr double kMinFarShare = 0.01;          // a pair without dark areas cannot show a wash
constexpr int kSaturated = 250;                // a channel this bright may have no room left

double MeanLevel(const std::uint8_t* p) {
    return (static_cast<double>(p[0]) + p[1] + p[2]) / 3.0;
}

/// Chamfer distance (3-4 weights, in pixels) from every pixel to the nearest source.
std::vector<float> DistanceToSources(const std::vector<bool>& source, int width, int height) {
    constexpr int kFar = std::numeric_limits<int>::max() / 2;
    std::vector<int> d(source.size());
    for (std::size_t i = 0; i < source.size(); ++i) {
        d[i] = source[i] ? 0 : kFar;
    }
    auto at = [&](int x, int y) -> int& { return d[static_cast<std::size_t>(y) * width + x]; };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int v = at(x, y);
            if (x > 0) v = std::min(v, at(x - 1, y) + 3);
            if (y > 0) {
                v = std::min(v, at(x, y - 1) + 3);
                if (x > 0) v = std::min(v, at(x - 1, y - 1) + 4);
                if (x + 1 < width) v = std::min(v, at(x + 1, y - 1) + 4);
            }
            at(x, y) = v;
        }
    }
    for (int y = height - 1; y >= 0; --y) {
        for (int x = width - 1; x >= 0; --x) {
            int v = at(x, y);
            if (x + 1 < width) v = std::min(v, at(x + 1, y) + 3);
            if (y + 1 < height) {
                v = std::min(v, at(x, y + 1) + 3);
                if (x + 1 < width) v = std::min(v, at(x + 1, y + 1) + 4);
                if (x > 0) v = std::min(v, at(x - 1, y + 1) + 4);
            }
            at(x, y) = v;
        }
    }
    std::vector<float> pixels(d.size());
    for (std::size_t i = 0; i < d.size(); ++i) {
        pixels[i] = static_cast<float>(d[i]) / 3.0f;
    }
    return pixels;
}

}  // namespace

BloomGlowReport JudgeBloomGlow(const RgbaImage& withBloom, const RgbaImage& withoutBloom) {
    BloomGlowReport report;
    report.sameSize = withBloom.width == withoutBloom.width && withBloom.height == withoutBloom.height &&
                      !withBloom.pixels.empty() && withBloom.pixels.size() == withoutBloom.pixels.size();
    if (!report.sameSize) {
        return report;
    }
    const std::size_t count = withBloom.pixels.size() / 4;
    std::vector<bool> source(count);
    for (std::size_t i = 0; i < count; ++i) {
        source[i] = MeanLevel(&withoutBloom.pixels[i * 4]) >= kBloomSourceLevel;
        for (std::size_t c = 0; c < 3; ++c) {
            report.darkerChannels += withBloom.pixels[i * 4 + c] + 1 < withoutBloom.pixels[i * 4 + c] ? 1u : 0u;
        }
    }
    const std::vector<float> distance = DistanceToSources(source, withBloom.width, withBloom.height);
    std::size_t brightened = 0;
    double ringSum = 0.0;
    double farSum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* off = &withoutBloom.pixels[i * 4];
        const double gain = MeanLevel(&withBloom.pixels[i * 4]) - MeanLevel(off);
        if (source[i]) {
            if (std::max({off[0], off[1], off[2]}) < kSaturated) {
                ++report.sourcePixels;
                brightened += gain >= kBloomSourceGain ? 1u : 0u;
            }
        } else if (distance[i] <= static_cast<float>(kBloomRingPixels)) {
            ++report.ringPixels;
            ringSum += gain;
        } else if (distance[i] >= static_cast<float>(kBloomFarPixels)) {
            ++report.farPixels;
            farSum += gain;
        }
    }
    const auto mean = [](double sum, std::size_t n) { return n > 0 ? sum / static_cast<double>(n) : 0.0; };
    report.sourcesBrightened = mean(static_cast<double>(brightened), report.sourcePixels);
    report.ringGain = mean(ringSum, report.ringPixels);
    report.farGain = mean(farSum, report.farPixels);
    report.farShare = mean(static_cast<double>(report.farPixels), count);
    return report;
}

std::string BloomGlowReport::Faults() const {
    if (!sameSize) {
        return "captures missing or of different sizes";
    }
    std::string faults;
    const auto add = [&](const std::string& fault) { faults += (faults.empty() ? "" : "; ") + fault; };
    if (darkerChannels > 0) {
        add(fmt::format("{} channels are darker with bloom", darkerChannels));
    }
    if (sourcePixels == 0 || sourcesBrightened < kMinSourcesBrightened) {
        add(fmt::format("only {:.1f}% of the bright areas grow brighter by {} levels (at least {:.0f}%)",
                        sourcesBrightened * 100.0, kBloomSourceGain, kMinSourcesBrightened * 100.0));
    }
    if (ringPixels == 0 || ringGain < kMinRingGain || ringGain < farGain + kMinRingGain) {
        add(fmt::format("no halo just around the bright areas: {:.2f} levels there, {:.2f} far away", ringGain,
                        farGain));
    }
    if (farShare < kMinFarShare) {
        add(fmt::format("only {:.2f}% of the picture lies far from the bright areas: a wash cannot be told apart",
                        farShare * 100.0));
    } else if (farGain > kMaxFarGain) {
        add(fmt::format("the picture brightens by {:.2f} levels far from every bright area (at most {})", farGain,
                        kMaxFarGain));
    }
    return faults;
}

std::string BloomGlowReport::Describe() const {
    return fmt::format("sources {} px, {:.1f}% brightened by {}+; ring {} px +{:.2f}; far {} px ({:.1f}%) +{:.2f}",
                       sourcePixels, sourcesBrightened * 100.0, kBloomSourceGain, ringPixels, ringGain, farPixels,
                       farShare * 100.0, farGain);
}

}  // namespace kavo::test
