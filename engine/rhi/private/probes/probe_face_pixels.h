#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kavo::rhi {

/// One colour channel of a probe face as a PNG byte: the half widened with
/// HalfToFloat, Reinhard-mapped (c / (c + 1)), clamped to [0, 1] and scaled
/// by 255, truncated toward zero.
[[nodiscard]] std::uint8_t ProbeChannelToByte(std::uint16_t half);

/// Converts RGBA16F texels (four halves each) to RGBA8: each colour channel
/// through ProbeChannelToByte, alpha always 255 (the stored alpha is
/// ignored). `rgba8` must hold four bytes per texel of `halves`.
void TonemapProbeTexels(std::span<const std::uint16_t> halves, std::span<std::uint8_t> rgba8);

}  // namespace kavo::rhi
