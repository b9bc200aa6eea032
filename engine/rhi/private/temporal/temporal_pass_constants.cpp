#include "engine/rhi/private/temporal/temporal_pass_constants.h"

#include <glm/matrix.hpp>

namespace kavo::rhi {

TaaPushData MakeTaaPushData(const glm::mat4& previousViewProj, const glm::mat4& currentViewProj,
                            std::uint32_t renderWidth, std::uint32_t renderHeight, bool historyValid,
                            float sharpAmount) {
    TaaPushData data;
    data.reprojection = previousViewProj * glm::inverse(currentViewProj);
    data.invScreenSize = glm::vec2(1.0f / static_cast<float>(renderWidth == 0 ? 1 : renderWidth),
                                   1.0f / static_cast<float>(renderHeight == 0 ? 1 : renderHeight));
    data.blendCurrent = 0.1f;
    data.historyValid = historyValid ? 1.0f : 0.0f;
    data.sharpAmount = sharpAmount;
    return data;
}

MotionVectorPushData MakeMotionVectorPushData(const glm::mat4& currentViewProj, const glm::mat4& previousViewProj) {
    MotionVectorPushData data;
    data.inverseCurrVP = glm::inverse(currentViewProj);
    data.prevVP = previousViewProj;
    return data;
}

UpscalePushData MakeUpscalePushData(bool historyReset, glm::vec2 jitterNdc) {
    UpscalePushData data;
    data.firstFrame = historyReset ? 1.0f : 0.0f;
    // Most pixels take a share of a sample well below this (its weight
    // falls with its distance): a quarter keeps the history converging
    // within the jitter sequence's 16 frames.
    data.historyBlend = 0.75f;
    // NDC spans two texture-coordinate units.
    data.jitterU = 0.5f * jitterNdc.x;
    data.jitterV = 0.5f * jitterNdc.y;
    return data;
}

}  // namespace kavo::rhi
