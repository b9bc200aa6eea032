#pragma once

#include <cstdint>
#include <span>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/rhi/particles/cpu_particle.h"

namespace kavo::rhi {

/// One corner of a particle sprite as the particle pipeline reads it
/// (binding 0, per vertex, 48 bytes).
struct SpriteVertex {
    glm::vec3 center{0.0f};  // location 0: particle position
    glm::vec2 corner{0.0f};  // location 1: corner in -1..1
    glm::vec2 uv{0.0f};      // location 2: corner UV in 0..1
    glm::vec4 color{1.0f};   // location 3: particle colour
    float size = 0.0f;       // location 4: particle size (the sprite's half-width)
};
static_assert(sizeof(SpriteVertex) == 48, "SpriteVertex is a vertex format");

/// The particle pipeline's push block (96 bytes, vertex and fragment stages).
struct SpritePushConstants {
    glm::mat4 viewProjection{1.0f};
    glm::vec3 cameraRight{1.0f, 0.0f, 0.0f};
    float pad0 = 0.0f;
    glm::vec3 cameraUp{0.0f, 1.0f, 0.0f};
    float pad1 = 0.0f;
};
static_assert(sizeof(SpritePushConstants) == 96, "SpritePushConstants is a push-constant block");

/// Vertices of one sprite: two triangles.
inline constexpr std::uint32_t kVerticesPerSprite = 6;
/// At most this many sprite vertices go out in one DrawVFXSystem call, and in
/// one frame (10,922 whole sprites, 65,532 vertices).
inline constexpr std::uint32_t kMaxSpriteVertices = 65536;

/// Writes six vertices for each live particle, in slot order, to `out`, which
/// has room for `capacity` vertices; stops at the first live particle whose
/// six no longer fit (the rest are skipped). Returns the vertices written.
std::uint32_t WriteSpriteVertices(std::span<const CPUParticle> particles, SpriteVertex* out, std::uint32_t capacity);

/// The part of the particle vertex buffer one call may fill.
struct SpriteVertexRange {
    std::uint32_t first = 0;     // first vertex, counted from the start of the buffer
    std::uint32_t capacity = 0;  // whole sprites' worth of vertices
};

/// Where the next call of a frame writes: every frame slot owns its own
/// 65,536-vertex region, so no write reaches vertices a frame still in flight
/// reads, and the calls of one frame take consecutive ranges of it (`used`
/// vertices are already taken), so none overwrites an earlier call's.
[[nodiscard]] SpriteVertexRange PlaceSpriteVertices(std::uint32_t frameSlot, std::uint32_t used);

}  // namespace kavo::rhi
