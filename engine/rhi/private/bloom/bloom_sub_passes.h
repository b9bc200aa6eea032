#pragma once

#include <array>
#include <cstdint>

#include <glm/vec2.hpp>

#include "engine/rhi/private/frame/frame_rules.h"

namespace kavo::rhi {

/// The bloom shader's push-constant block (`PushData`), byte for byte.
struct BloomPushData {
    glm::vec2 invSourceSize{1.0f};  // 1 / size of the image sampled
    float threshold = 0.0f;         // read in mode 0 only
    float intensity = 1.0f;         // multiplier of the upsample (mode 2)
    std::int32_t mode = 0;          // 0 threshold + downsample, 1 downsample, 2 upsample
    std::int32_t pad0 = 0;
    std::int32_t pad1 = 0;
    std::int32_t pad2 = 0;
};
static_assert(sizeof(BloomPushData) == 32);

/// The images of the bloom chain; the value is also the index of the bloom
/// set that samples the image.
enum class BloomImage : std::uint8_t { Hdr = 0, Mip0 = 1, Mip1 = 2 };

/// One full-screen draw of the chain.
struct BloomSubPass {
    const char* name = "";
    BloomImage source = BloomImage::Hdr;
    BloomImage destination = BloomImage::Mip0;
    bool additive = false;  // blends ONE, ONE onto what the destination holds
    BloomPushData push;
};

/// The four draws in recording order: threshold and downsample the HDR image
/// into mip 0, downsample into mip 1, add mip 1 back onto mip 0, and add
/// mip 0, scaled by the intensity, onto the HDR image.
[[nodiscard]] std::array<BloomSubPass, 4> MakeBloomSubPasses(FrameExtent render, const BloomMipExtents& mips,
                                                             float threshold, float intensity);

}  // namespace kavo::rhi
