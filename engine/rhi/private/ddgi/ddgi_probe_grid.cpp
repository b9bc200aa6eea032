/*
 * Does the arithmetic of the probe volume: index to grid cell to world position, direction to
 * atlas texel and back, and the ray directions with their per-frame rotation. The functions are
 * pure and share only the constants of DDGIGrid. Shaders use the same layout, so a formula changed
 * here has to change there too.
 */
#include "engine/rhi/private/ddgi/ddgi_probe_grid.h"

#include <algorithm>
#include <cmath>

#include <glm/ext/matrix_transform.hpp>
#include <glm/geometric.hpp>

namespace kavo::rhi {
namespace {

constexpr float kTwoPi = 6.28318530717958647692f;

// sign() that never returns 0: a direction on an axis plane still folds to a
// definite side.
float SignNotZero(float v) {
    return v >= 0.0f ? 1.0f : -1.0f;
}

}  // namespace

// Undoes DDGIProbeIndex: 45 gives x = 45 % 8 = 5, y = 5 % 4 = 1, z = 45 / 32 = 1, and 5 + 8 + 32 =
// 45.
glm::uvec3 DDGIProbeCoords(std::uint32_t index) {
    return {index % DDGIGrid::kProbesX, (index / DDGIGrid::kProbesX) % DDGIGrid::kProbesY,
            index / (DDGIGrid::kProbesX * DDGIGrid::kProbesY)};
}

glm::vec3 DDGIProbePosition(const glm::uvec3& probe, const glm::vec3& origin, const glm::vec3& spacing,
                            const glm::vec3& offset) {
    return origin + glm::vec3(probe) * spacing + offset;
}

glm::vec2 DDGIOctEncode(const glm::vec3& direction) {
    // Dividing by the sum of absolute components projects onto the octahedron |x| + |y| + |z| = 1;
    // a zero vector would divide by zero.
    const glm::vec3 n = direction / (std::fabs(direction.x) + std::fabs(direction.y) + std::fabs(direction.z));
    glm::vec2 e{n.x, n.y};
    if (n.z < 0.0f) {
        e = glm::vec2((1.0f - std::fabs(n.y)) * SignNotZero(n.x), (1.0f - std::fabs(n.x)) * SignNotZero(n.y));
    }
    return e * 0.5f + 0.5f;
}

glm::vec3 DDGIOctDecode(const glm::vec2& uv) {
    const glm::vec2 e = uv * 2.0f - 1.0f;
    glm::vec3 n{e.x, e.y, 1.0f - std::fabs(e.x) - std::fabs(e.y)};
    // A negative z marks the folded half. For uv (1, 1), e is (1, 1) and z is -1; unfolding gives
    // x = y = 0, which is straight down.
    if (n.z < 0.0f) {
        const glm::vec2 folded((1.0f - std::fabs(e.y)) * SignNotZero(e.x), (1.0f - std::fabs(e.x)) * SignNotZero(e.y));
        n.x = folded.x;
        n.y = folded.y;
    }
    return glm::normalize(n);
}

glm::vec2 DDGIProbeUV(const glm::uvec3& probe, const glm::vec3& direction, float interior, float tile,
                      const glm::vec2& atlasSize) {
    const glm::vec2 corner(static_cast<float>(probe.x + DDGIGrid::kProbesX * probe.y) * tile,
                           static_cast<float>(probe.z) * tile);
    // The 1 skips the tile's border texel. Probe (1, 2, 3) with tile 10 and interior 8 has its
    // corner at (170, 30); straight up encodes to (0.5, 0.5) and lands on texel (175, 35).
    return (corner + 1.0f + DDGIOctEncode(direction) * interior) / atlasSize;
}

glm::vec3 DDGISphericalFibonacci(std::uint32_t i, std::uint32_t n) {
    const float fi = static_cast<float>(i);
    const float product = fi * 0.618034f;
    const float phi = kTwoPi * (product - std::floor(product));
    // Heights sit at the middle of n equal bands, so no ray hits a pole exactly: for n = 64 they
    // run from 0.984375 down to -0.984375. n must not be 0.
    const float cosTheta = 1.0f - (2.0f * fi + 1.0f) / static_cast<float>(n);
    const float sinTheta = std::sqrt(std::max(0.0f, 1.0f - cosTheta * cosTheta));
    return {std::cos(phi) * sinTheta, std::sin(phi) * sinTheta, cosTheta};
}

glm::mat4 DDGIRayRotation(std::uint32_t frameCounter) {
    const std::uint32_t s = 3u * frameCounter;
    const auto angle = [](std::uint32_t v) {
        return static_cast<float>(static_cast<double>(DDGILowbias32(v)) * (1.0 / 4294967296.0) * 6.283185307179586);
    };
    glm::mat4 rotation(1.0f);
    // glm::rotate multiplies on the right, so the result is X * Y * Z and a vector is turned about
    // Z first.
    rotation = glm::rotate(rotation, angle(s), glm::vec3(1.0f, 0.0f, 0.0f));
    rotation = glm::rotate(rotation, angle(s + 1u), glm::vec3(0.0f, 1.0f, 0.0f));
    rotation = glm::rotate(rotation, angle(s + 2u), glm::vec3(0.0f, 0.0f, 1.0f));
    return rotation;
}

}  // namespace kavo::rhi
