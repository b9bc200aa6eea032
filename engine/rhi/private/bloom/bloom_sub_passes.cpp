#include "engine/rhi/private/bloom/bloom_sub_passes.h"

namespace kavo::rhi {
namespace {

BloomPushData Push(FrameExtent source, float threshold, float intensity, std::int32_t mode) {
    BloomPushData push;
    push.invSourceSize = glm::vec2(1.0f / static_cast<float>(source.width), 1.0f / static_cast<float>(source.height));
    push.threshold = threshold;
    push.intensity = intensity;
    push.mode = mode;
    return push;
}

}  // namespace

std::array<BloomSubPass, 4> MakeBloomSubPasses(FrameExtent render, const BloomMipExtents& mips, float threshold,
                                               float intensity) {
    return {{
        {"bloom.A", BloomImage::Hdr, BloomImage::Mip0, false, Push(render, threshold, intensity, 0)},
        {"bloom.B", BloomImage::Mip0, BloomImage::Mip1, false, Push(mips.mip0, threshold, intensity, 1)},
        // Mip 0 gathers its own level and the quarter-size one at full weight;
        // only the last step applies the intensity.
        {"bloom.C", BloomImage::Mip1, BloomImage::Mip0, true, Push(mips.mip1, threshold, 1.0f, 2)},
        {"bloom.D", BloomImage::Mip0, BloomImage::Hdr, true, Push(mips.mip0, threshold, intensity, 2)},
    }};
}

}  // namespace kavo::rhi
