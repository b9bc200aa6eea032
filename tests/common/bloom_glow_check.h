#pragma once

#include <string>

#include "tests/common/image_compare.h"

namespace kavo::test {

/// What a pair of captures that differ only in bloom shows about the glow,
/// on the mean of the three colour channels (0..255). Sources are the pixels
/// of the bloom-off picture at or above kBloomSourceLevel; the ring is the
/// rest within kBloomRingPixels of a source, far is the rest at least
/// kBloomFarPixels away.
struct BloomGlowReport {
    bool sameSize = false;
    std::size_t darkerChannels = 0;   // channels darker with bloom by more than one step of rounding
    std::size_t sourcePixels = 0;     // sources that are not already saturated
    double sourcesBrightened = 0.0;   // share of those brighter by at least kBloomSourceGain
    std::size_t ringPixels = 0;
    double ringGain = 0.0;            // mean brightening in the ring
    std::size_t farPixels = 0;
    double farGain = 0.0;             // mean brightening far from every source
    double farShare = 0.0;            // far pixels over all pixels

    /// Empty when the pair shows a glow around its bright areas and nowhere
    /// else; otherwise one sentence per broken rule.
    [[nodiscard]] std::string Faults() const;
    /// The figures, for a message.
    [[nodiscard]] std::string Describe() const;
};

/// Low enough to hold everything above the bloom threshold: the threshold
/// applies in HDR, and the vignette and the tone curve bring a bright sky's
/// corners down to about this mean level.
inline constexpr int kBloomSourceLevel = 175;
inline constexpr int kBloomRingPixels = 8;
inline constexpr int kBloomFarPixels = 24;
inline constexpr double kBloomSourceGain = 4.0;

/// Judges a bloom-on capture against the bloom-off capture of the same view.
[[nodiscard]] BloomGlowReport JudgeBloomGlow(const RgbaImage& withBloom, const RgbaImage& withoutBloom);

}  // namespace kavo::test
