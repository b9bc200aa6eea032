/*
 * Turns a render size into a probe grid and packs the push constants for the probe and upsample
 * passes. It is plain arithmetic with no Vulkan state, and both push blocks carry the grid and
 * tile size, so the two passes agree on which pixels a probe covers.
 */
#include "engine/rhi/private/screen_probes/screen_probe_grid.h"

#include <glm/matrix.hpp>

namespace kavo::rhi {

std::optional<ScreenProbeGrid> ScreenProbeGridFor(std::uint32_t renderWidth, std::uint32_t renderHeight) {
    if (renderWidth == 0 || renderHeight == 0) {
        return std::nullopt;
    }
    // Widened so that a side near 2^32 cannot wrap to a tiny grid.
    const auto tiles = [](std::uint32_t pixels) {
        // Rounds up so a partial tile still gets a probe: 1080 pixels give (1080 + 15) / 16 = 68
        // tiles, the last covering 8 rows.
        return static_cast<std::uint32_t>((std::uint64_t{pixels} + kScreenProbeTile - 1) / kScreenProbeTile);
    };
    return ScreenProbeGrid{tiles(renderWidth), tiles(renderHeight)};
}

ScreenProbePushData MakeScreenProbePush(const ScreenProbeInputs& in) {
    ScreenProbePushData push;
    push.cameraPos = glm::vec4(in.cameraPos, 0.0f);
    // The matrix must be invertible, as nothing here checks it.
    push.invViewProj = glm::inverse(in.viewProj);
    push.probeDims = glm::uvec4(in.grid.width, in.grid.height, kScreenProbeTile, in.frameCounter);
    push.screenSize = glm::vec4(static_cast<float>(in.renderWidth), static_cast<float>(in.renderHeight),
                                in.temporal ? in.alpha : 1.0f, in.surfaceCache ? 1.0f : 0.0f);
    return push;
}

ProbeUpsamplePushData MakeProbeUpsamplePush(std::uint32_t renderWidth, std::uint32_t renderHeight,
                                            const ScreenProbeGrid& grid, float sigma) {
    ProbeUpsamplePushData push;
    // A zero side counts as 1, which keeps the reciprocals below finite.
    const float w = renderWidth > 0 ? static_cast<float>(renderWidth) : 1.0f;
    const float h = renderHeight > 0 ? static_cast<float>(renderHeight) : 1.0f;
    push.invResolution = glm::vec4(1.0f / w, 1.0f / h, 0.0f, 0.0f);
    push.probeDims = glm::uvec4(grid.width, grid.height, kScreenProbeTile, 0u);
    push.params = glm::vec4(sigma, kProbeUpsampleNear, kProbeUpsampleFar, 0.0f);
    return push;
}

}  // namespace kavo::rhi
