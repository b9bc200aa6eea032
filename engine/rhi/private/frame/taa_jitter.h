#pragma once

#include <cstdint>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>

namespace kavo::rhi {

/// Number of entries in the TAA sub-pixel sample sequence.
inline constexpr std::uint32_t kTaaJitterSampleCount = 16;

/// Sample position (index AND 15) of the TAA sequence, in [0, 1)^2: the
/// Halton points of bases 2 and 3 for indices 1 to 16, base 3 to three decimals.
[[nodiscard]] glm::vec2 TaaJitterSample(std::uint32_t index);

/// One frame's jitter and the sequence position for the next frame.
struct TaaJitterStep {
    glm::vec2 jitter{0.0f};       // normalised device units, (0, 0) when TAA is inactive
    std::uint32_t nextIndex = 0;  // unchanged when TAA is inactive
};

/// The jitter of this frame: (s - 0.5) x 2 / render size for sample s at
/// jitterIndex, advancing the index, when TAA is on, its pipeline exists and
/// neither render side is 0; else a zero jitter and the index as it was.
[[nodiscard]] TaaJitterStep NextTaaJitter(bool taaOn, bool taaPipeline, std::uint32_t renderWidth,
                                          std::uint32_t renderHeight, std::uint32_t jitterIndex);

/// J x viewProj, J the identity whose third column is (jitter.x, jitter.y, 1, 0):
/// clip x and y move by jitter x clip z.
[[nodiscard]] glm::mat4 JitterViewProjection(const glm::mat4& viewProj, glm::vec2 jitter);

}  // namespace kavo::rhi
