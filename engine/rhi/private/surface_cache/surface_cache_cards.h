#pragma once

#include <cstdint>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace kavo::rhi {

/// Texels per side of one card.
inline constexpr std::uint32_t kSurfaceCacheCardSize = 64;
/// Meshes with cards (the built-in slots 0..8) and cards per mesh.
inline constexpr std::uint32_t kSurfaceCacheMeshes = 9;
inline constexpr std::uint32_t kSurfaceCacheFaces = 6;
/// Layers of the cache array: one card per face of each mesh.
inline constexpr std::uint32_t kSurfaceCacheLayers = kSurfaceCacheMeshes * kSurfaceCacheFaces;
/// Bytes of the cache (64 x 64 x 54 RGBA16F).
inline constexpr std::uint32_t kSurfaceCacheBytes = kSurfaceCacheCardSize * kSurfaceCacheCardSize * kSurfaceCacheLayers * 8;
/// Weight of the sky at the hit normal in a card texel.
inline constexpr float kSurfaceCacheSkyWeight = 0.4f;

/// The bake's push block (`PushData`, 64 bytes).
struct SurfaceCacheBakePushData {
    glm::vec4 sunDirIntensity{0.0f};  // unit direction towards the sun; intensity
    glm::vec4 sunColor{0.0f};         // rgb; w = sky weight
    glm::vec4 meshTint{0.0f};         // rgb; w = 0
    glm::uvec4 dispatch{0u};          // mesh, face, card size, 0
};
static_assert(sizeof(SurfaceCacheBakePushData) == 64);

/// The colour a mesh's cards are lit with (w = 0); black from mesh 4 on, so
/// those cards stay black.
[[nodiscard]] glm::vec4 SurfaceCacheMeshTint(std::uint32_t mesh);

/// The push block of one card: sun direction normalised (a zero direction
/// stays zero), the sun's colour with the sky weight, the mesh's tint.
[[nodiscard]] SurfaceCacheBakePushData MakeSurfaceCacheBakePush(const glm::vec3& sunDirection, float sunIntensity,
                                                                const glm::vec3& sunColor, std::uint32_t mesh,
                                                                std::uint32_t face);

/// Layer of the card of (mesh, face): mesh x 6 + face.
[[nodiscard]] constexpr std::uint32_t SurfaceCacheLayer(std::uint32_t mesh, std::uint32_t face) {
    return mesh * kSurfaceCacheFaces + face;
}

/// The card a local normal faces: 0 +X, 1 -X, 2 +Y, 3 -Y, 4 +Z, 5 -Z, the
/// largest component winning, x before y before z on ties.
[[nodiscard]] std::uint32_t PickFace(const glm::vec3& localNormal);

/// Card coordinates in 0..1 of a local point on a face's card: faces 0 and
/// 1 use (z, y), 2 and 3 (x, z), 4 and 5 (x, y), the card spanning -1.5..1.5.
[[nodiscard]] glm::vec2 LocalToCardUV(std::uint32_t face, const glm::vec3& local);

/// The ray a card texel is baked with: from outside the volume (1.5 m out)
/// towards the object along the face's axis.
struct CardRay {
    glm::vec3 origin{0.0f};
    glm::vec3 direction{0.0f};
};
/// The ray of card texel (x, y) of a face.
[[nodiscard]] CardRay FaceRay(std::uint32_t face, std::uint32_t x, std::uint32_t y);

}  // namespace kavo::rhi
