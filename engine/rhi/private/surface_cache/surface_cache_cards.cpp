/*
 * Turns the sun and a mesh slot into the push block for one card, and maps between a mesh's local
 * space and the texels of its six cards. FaceRay and LocalToCardUV undo each other along a face's
 * two in-plane axes, so a point finds the texel baked for it only while both keep the same axis
 * order and the same 1.5 half extent. Nothing here keeps state.
 */
#include "engine/rhi/private/surface_cache/surface_cache_cards.h"

#include <cmath>

#include <glm/geometric.hpp>

namespace kavo::rhi {

glm::vec4 SurfaceCacheMeshTint(std::uint32_t mesh) {
    switch (mesh) {
        case 0:
            return {0.95f, 0.95f, 0.95f, 0.0f};
        case 1:
            return {0.7f, 0.55f, 0.4f, 0.0f};
        case 2:
            return {0.4f, 0.55f, 0.85f, 0.0f};
        case 3:
            return {0.4f, 0.75f, 0.4f, 0.0f};
        default:
            return {0.0f, 0.0f, 0.0f, 0.0f};
    }
}

SurfaceCacheBakePushData MakeSurfaceCacheBakePush(const glm::vec3& sunDirection, float sunIntensity,
                                                  const glm::vec3& sunColor, std::uint32_t mesh, std::uint32_t face) {
    SurfaceCacheBakePushData push;
    const float length = glm::length(sunDirection);
    // A zero (or non-finite) direction would normalise to NaNs and spread
    // them over every card: it lights nothing instead.
    const glm::vec3 direction = length > 0.0f && std::isfinite(length) ? sunDirection / length : glm::vec3(0.0f);
    // The intensity goes in unchanged even beside a zeroed direction; (0, 3, 4) has length 5 and
    // is stored as (0, 0.6, 0.8).
    push.sunDirIntensity = glm::vec4(direction, sunIntensity);
    push.sunColor = glm::vec4(sunColor, kSurfaceCacheSkyWeight);
    push.meshTint = SurfaceCacheMeshTint(mesh);
    push.dispatch = glm::uvec4(mesh, face, kSurfaceCacheCardSize, 0u);
    return push;
}

std::uint32_t PickFace(const glm::vec3& n) {
    const glm::vec3 a = glm::abs(n);
    // A zero normal ties on all axes and fails the sign test, so it gets face 1.
    if (a.x >= a.y && a.x >= a.z) {
        return n.x > 0.0f ? 0u : 1u;
    }
    if (a.y >= a.z) {
        return n.y > 0.0f ? 2u : 3u;
    }
    return n.z > 0.0f ? 4u : 5u;
}

glm::vec2 LocalToCardUV(std::uint32_t face, const glm::vec3& local) {
    glm::vec2 c;
    if (face <= 1) {
        c = glm::vec2(local.z, local.y);
    } else if (face <= 3) {
        c = glm::vec2(local.x, local.z);
    } else {
        c = glm::vec2(local.x, local.y);
    }
    // Maps -1.5 to 0 and 1.5 to 1 without clamping: a coordinate of 3 gives 1.5.
    return (c / 1.5f + 1.0f) * 0.5f;
}

CardRay FaceRay(std::uint32_t face, std::uint32_t x, std::uint32_t y) {
    const float size = static_cast<float>(kSurfaceCacheCardSize);
    // The half texel aims at texel centres: x = 0 gives u = 0.0078125 and p.x = -1.4765625, and x
    // = 63 gives +1.4765625.
    const glm::vec2 uv((static_cast<float>(x) + 0.5f) / size, (static_cast<float>(y) + 0.5f) / size);
    const glm::vec2 p = (uv * 2.0f - 1.0f) * 1.5f;
    constexpr float e = 1.5f;
    switch (face) {
        case 0:
            return {{e, p.y, p.x}, {-1.0f, 0.0f, 0.0f}};
        case 1:
            return {{-e, p.y, p.x}, {1.0f, 0.0f, 0.0f}};
        case 2:
            return {{p.x, e, p.y}, {0.0f, -1.0f, 0.0f}};
        case 3:
            return {{p.x, -e, p.y}, {0.0f, 1.0f, 0.0f}};
        case 4:
            return {{p.x, p.y, e}, {0.0f, 0.0f, -1.0f}};
        default:
            return {{p.x, p.y, -e}, {0.0f, 0.0f, 1.0f}};
    }
}

}  // namespace kavo::rhi
