/*
 * Supplies a sub-pixel camera offset per frame from a fixed table of 16 points and applies it to a
 * view-projection matrix. No state is kept here: the caller stores nextIndex and passes it back in
 * the next frame.
 */
#include "engine/rhi/private/frame/taa_jitter.h"

#include <array>

namespace kavo::rhi {

namespace {

// Halton (2, 3), indices 1..16; index 0 would be the pixel corner (0, 0).
constexpr std::array<std::array<float, 2>, kTaaJitterSampleCount> kSequence = {{
    {0.5f, 0.333f},
    {0.25f, 0.667f},
    {0.75f, 0.111f},
    {0.125f, 0.444f},
    {0.625f, 0.778f},
    {0.375f, 0.222f},
    {0.875f, 0.556f},
    {0.0625f, 0.889f},
    {0.5625f, 0.037f},
    {0.3125f, 0.370f},
    {0.8125f, 0.704f},
    {0.1875f, 0.148f},
    {0.6875f, 0.481f},
    {0.4375f, 0.815f},
    {0.9375f, 0.259f},
    {0.03125f, 0.593f},
}};

}  // namespace

glm::vec2 TaaJitterSample(std::uint32_t index) {
    // The mask works as a modulo only because the count is a power of two.
    const std::array<float, 2>& s = kSequence[index & (kTaaJitterSampleCount - 1)];
    return {s[0], s[1]};
}

TaaJitterStep NextTaaJitter(bool taaOn, bool taaPipeline, std::uint32_t renderWidth, std::uint32_t renderHeight,
                            std::uint32_t jitterIndex) {
    TaaJitterStep step;
    step.nextIndex = jitterIndex;
    if (!taaOn || !taaPipeline || renderWidth == 0 || renderHeight == 0) {
        return step;
    }
    const glm::vec2 s = TaaJitterSample(jitterIndex);
    step.nextIndex = (jitterIndex + 1) & (kTaaJitterSampleCount - 1);
    // Device coordinates span 2 units, so 2 / width is one pixel and the offset stays within half
    // a pixel. Index 1 at 1920 x 1080 gives about (-0.00026, 0.00031).
    step.jitter = glm::vec2((s.x - 0.5f) * 2.0f / static_cast<float>(renderWidth),
                            (s.y - 0.5f) * 2.0f / static_cast<float>(renderHeight));
    return step;
}

glm::mat4 JitterViewProjection(const glm::mat4& viewProj, glm::vec2 jitter) {
    glm::mat4 j(1.0f);
    // glm indexes columns first, so j[2] is what clip z is multiplied by; z and w come out
    // unchanged.
    j[2] = glm::vec4(jitter.x, jitter.y, 1.0f, 0.0f);
    return j * viewProj;
}

}  // namespace kavo::rhi
