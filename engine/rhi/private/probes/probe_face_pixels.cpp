#include "engine/rhi/private/probes/probe_face_pixels.h"

#include <algorithm>
#include <cmath>

#include "engine/rhi/private/probes/half_to_float.h"

namespace kavo::rhi {

std::uint8_t ProbeChannelToByte(std::uint16_t half) {
    float c = HalfToFloat(half);
    c = c / (c + 1.0f);
    // c / (c + 1) of the largest float is 1; of -1 it is infinite and of
    // values just below -1 hugely positive, so the clamp decides those.
    if (!(c >= 0.0f)) {
        c = 0.0f;
    }
    c = std::min(c, 1.0f);
    return static_cast<std::uint8_t>(c * 255.0f);
}

void TonemapProbeTexels(std::span<const std::uint16_t> halves, std::span<std::uint8_t> rgba8) {
    const std::size_t texels = std::min(halves.size() / 4, rgba8.size() / 4);
    for (std::size_t i = 0; i < texels; ++i) {
        for (std::size_t c = 0; c < 3; ++c) {
            rgba8[i * 4 + c] = ProbeChannelToByte(halves[i * 4 + c]);
        }
        rgba8[i * 4 + 3] = 255;
    }
}

}  // namespace kavo::rhi
