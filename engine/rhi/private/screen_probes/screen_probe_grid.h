#pragma once

#include <cstdint>
#include <optional>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace kavo::rhi {

/// Pixels per side of the tile one screen probe stands for.
inline constexpr std::uint32_t kScreenProbeTile = 16;
/// Rays each probe traces per dispatch: one in each of 4 x 4 strata of the
/// cosine-weighted hemisphere (the probe shader's kRays).
inline constexpr std::uint32_t kScreenProbeRays = 16;
/// Threads per side of a probe or upsample workgroup.
inline constexpr std::uint32_t kScreenProbeGroup = 8;
/// Linear-depth range the upsample assumes for the depth buffer, metres.
inline constexpr float kProbeUpsampleNear = 0.1f;
inline constexpr float kProbeUpsampleFar = 500.0f;

struct ScreenProbeGrid {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const ScreenProbeGrid&, const ScreenProbeGrid&) = default;
};

/// ceil(render size / 16) per axis; nothing for a zero side.
[[nodiscard]] std::optional<ScreenProbeGrid> ScreenProbeGridFor(std::uint32_t renderWidth, std::uint32_t renderHeight);

/// Workgroups covering `threads` in groups of 8.
[[nodiscard]] constexpr std::uint32_t ScreenProbeGroups(std::uint32_t threads) {
    return (threads + kScreenProbeGroup - 1) / kScreenProbeGroup;
}

/// The probe pass's push block (`PushData`, 112 bytes).
struct ScreenProbePushData {
    glm::vec4 cameraPos{0.0f};       // xyz, 0
    glm::mat4 invViewProj{1.0f};     // clip to world
    glm::uvec4 probeDims{0u};        // grid width, height, tile, frame counter
    glm::vec4 screenSize{0.0f};      // render width, height, blend weight, surface-cache flag
};
static_assert(sizeof(ScreenProbePushData) == 112);

/// The upsample's push block (`PushData`, 48 bytes).
struct ProbeUpsamplePushData {
    glm::vec4 invResolution{0.0f};  // 1 / render width, 1 / render height, 0, 0
    glm::uvec4 probeDims{0u};       // grid width, height, tile, 0
    glm::vec4 params{0.0f};         // sigma, near, far, 0
};
static_assert(sizeof(ProbeUpsamplePushData) == 48);

/// What the probe pass reads of the settings for one dispatch.
struct ScreenProbeInputs {
    glm::vec3 cameraPos{0.0f};
    glm::mat4 viewProj{1.0f};  // unjittered
    ScreenProbeGrid grid;
    std::uint32_t renderWidth = 0;
    std::uint32_t renderHeight = 0;
    std::uint32_t frameCounter = 0;
    bool temporal = true;
    float alpha = 0.1f;
    bool surfaceCache = true;
};

/// The blend weight is the alpha with temporal blending on, else 1 (the
/// new average replaces the history).
[[nodiscard]] ScreenProbePushData MakeScreenProbePush(const ScreenProbeInputs& in);

[[nodiscard]] ProbeUpsamplePushData MakeProbeUpsamplePush(std::uint32_t renderWidth, std::uint32_t renderHeight,
                                                          const ScreenProbeGrid& grid, float sigma);

}  // namespace kavo::rhi
