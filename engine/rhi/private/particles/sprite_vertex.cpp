/*
 * Turns live particles into the vertices of camera-facing quads and decides where in the shared
 * vertex buffer they go. PlaceSpriteVertices picks a range from the frame slot and the vertices
 * already taken, and WriteSpriteVertices fills such a range and reports how much it used. Neither
 * keeps state, so the caller carries the used count from one call to the next.
 */
#include "engine/rhi/private/particles/sprite_vertex.h"

#include <algorithm>

namespace kavo::rhi {
namespace {

// Corner and UV of the six vertices: (-1,-1) (1,-1) (1,1), then (-1,-1) (1,1) (-1,1).
constexpr glm::vec2 kCorners[kVerticesPerSprite] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f},
                                                    {-1.0f, -1.0f}, {1.0f, 1.0f},  {-1.0f, 1.0f}};
// Same order as kCorners, each UV being (corner + 1) / 2.
constexpr glm::vec2 kUvs[kVerticesPerSprite] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f},
                                                {0.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};

}  // namespace

std::uint32_t WriteSpriteVertices(std::span<const CPUParticle> particles, SpriteVertex* out, std::uint32_t capacity) {
    std::uint32_t count = 0;
    for (const CPUParticle& p : particles) {
        if (p.alive == 0) {
            continue;
        }
        if (count + kVerticesPerSprite > capacity) {
            break;
        }
        SpriteVertex* v = out + count;
        for (std::uint32_t i = 0; i < kVerticesPerSprite; ++i) {
            v[i].center = p.position;
            v[i].corner = kCorners[i];
            v[i].uv = kUvs[i];
            v[i].color = p.color;
            v[i].size = p.size;
        }
        count += kVerticesPerSprite;
    }
    return count;
}

SpriteVertexRange PlaceSpriteVertices(std::uint32_t frameSlot, std::uint32_t used) {
    const std::uint32_t left = used >= kMaxSpriteVertices ? 0 : kMaxSpriteVertices - used;
    SpriteVertexRange range;
    range.first = frameSlot * kMaxSpriteVertices + std::min(used, kMaxSpriteVertices);
    // Rounds down to whole sprites: an empty region gives 65536 / 6 * 6 = 65532, and with 65532
    // used the 4 left give 0.
    range.capacity = left / kVerticesPerSprite * kVerticesPerSprite;
    return range;
}

}  // namespace kavo::rhi
