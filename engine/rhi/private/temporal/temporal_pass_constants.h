#pragma once

#include <cstdint>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>

namespace kavo::rhi {

/// The TAA resolve's push-constant block, byte for byte as its shader reads it.
struct TaaPushData {
    glm::mat4 reprojection{1.0f};      // previous view-projection x inverse(current view-projection)
    glm::vec2 invScreenSize{1.0f};     // 1 / render width, 1 / render height
    float blendCurrent = 0.1f;         // weight of the current frame
    float historyValid = 0.0f;         // 1.0 or 0.0
    float sharpAmount = 0.0f;          // r.taa.sharp
    float pad0 = 0.0f;
    float pad1 = 0.0f;
    float pad2 = 0.0f;
};
static_assert(sizeof(TaaPushData) == 96);

/// The motion-vector pass's push-constant block.
struct MotionVectorPushData {
    glm::mat4 inverseCurrVP{1.0f};  // inverse of this frame's unjittered view-projection
    glm::mat4 prevVP{1.0f};         // last frame's unjittered view-projection
};
static_assert(sizeof(MotionVectorPushData) == 128);

/// The temporal upscaler's push-constant block.
struct UpscalePushData {
    float firstFrame = 1.0f;    // 1.0 when a history reset is requested: the reconstruction alone
    float historyBlend = 0.75f;  // least share of the clamped history in the output
    // This frame's sub-pixel jitter in texture coordinates: a render-size
    // texel centred at c shows the scene at c - jitter.
    float jitterU = 0.0f;
    float jitterV = 0.0f;
};
static_assert(sizeof(UpscalePushData) == 16);

/// The upscaler's block for one pass.
/// `jitterNdc`: the projection's jitter this frame, NDC units ((0, 0) without TAA).
[[nodiscard]] UpscalePushData MakeUpscalePushData(bool historyReset, glm::vec2 jitterNdc);

/// The resolve's block for one frame; both matrices unjittered.
[[nodiscard]] TaaPushData MakeTaaPushData(const glm::mat4& previousViewProj, const glm::mat4& currentViewProj,
                                          std::uint32_t renderWidth, std::uint32_t renderHeight, bool historyValid,
                                          float sharpAmount);

/// The motion-vector pass's block; both matrices unjittered.
[[nodiscard]] MotionVectorPushData MakeMotionVectorPushData(const glm::mat4& currentViewProj,
                                                            const glm::mat4& previousViewProj);

}  // namespace kavo::rhi
