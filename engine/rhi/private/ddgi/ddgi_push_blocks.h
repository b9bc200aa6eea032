#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "engine/rhi/private/ddgi/ddgi_probe_grid.h"

namespace kavo::rhi {

/// The probe trace's push block (ray generation and the closest-hit shaders,
/// which read it from offset 96 as in every material-evaluating effect).
struct DDGITracePush {
    glm::mat4 rayRotation;          // this frame's rotation of the ray pattern
    glm::vec4 cameraPos;            // xyz the grid origin, w the frame counter
    glm::vec4 params;               // x maximum trace distance, yzw the probe spacing
    glm::vec4 sunDirection;         // towards the sun, unit length
    glm::vec4 sunColor;             // rgb colour, w intensity
    glm::vec4 ambientColor;         // rgb colour, w strength
    glm::vec4 reflectionProbeMode;  // x probes on, y highest prefiltered mip, z probe count
    std::array<glm::vec4, 4> reflectionProbePositions;  // xyz position, w influence radius
};
static_assert(sizeof(DDGITracePush) == 224);
static_assert(offsetof(DDGITracePush, cameraPos) == 64);
static_assert(offsetof(DDGITracePush, params) == 80);
static_assert(offsetof(DDGITracePush, sunDirection) == 96);
static_assert(offsetof(DDGITracePush, reflectionProbeMode) == 144);
static_assert(offsetof(DDGITracePush, reflectionProbePositions) == 160);

/// The blend pass's push block.
struct DDGIBlendPush {
    float blendWeight = 0.0f;  // the new estimate's weight (r.ddgi.blend; the shader clamps to 0..1)
    std::int32_t mode = 0;     // 0/1/4 irradiance/depth/radiance interiors, 2/3/5 their borders
    float maxDist = 0.0f;      // distance a miss stands for, metres
    std::int32_t frameIndex = 0;
    glm::mat4 rayRotation{1.0f};
};
static_assert(sizeof(DDGIBlendPush) == 80);
static_assert(offsetof(DDGIBlendPush, rayRotation) == 16);

/// The relocation pass's push block.
struct DDGIRelocationPush {
    glm::mat4 rayRotation{1.0f};
    glm::vec4 gridSpacing{0.0f};  // xyz metres
};
static_assert(sizeof(DDGIRelocationPush) == 80);

/// The sampling pass's push block.
struct DDGISamplingPush {
    glm::mat4 invViewProj{1.0f};
    glm::vec4 gridOrigin{0.0f};
    glm::vec4 gridSpacing{0.0f};
    glm::vec4 cameraPos{0.0f};  // w 1 while glossy DDGI is active
    glm::ivec2 renderSize{0};   // the GI image's size
    glm::ivec2 pad{0};
};
static_assert(sizeof(DDGISamplingPush) == 128);
static_assert(offsetof(DDGISamplingPush, cameraPos) == 96);
static_assert(offsetof(DDGISamplingPush, renderSize) == 112);

/// The atlas blend's workgroup counts: one 8 x 8 group per probe tile, laid
/// out as the tiles are (column x + 8y, row z). A group past the last probe
/// would still cost a workgroup launch on a CPU device, so there is none.
inline constexpr std::uint32_t kDDGIBlendGroupsX = DDGIGrid::kProbesX * DDGIGrid::kProbesY;
inline constexpr std::uint32_t kDDGIBlendGroupsY = DDGIGrid::kProbesZ;

}  // namespace kavo::rhi
