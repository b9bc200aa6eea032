#pragma once

#include <array>
#include <cstdint>
#include <span>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

namespace kavo::rhi {

/// One emissive triangle for the path tracer's light sampling (80 bytes).
struct PTEmissiveTri {
    glm::vec4 v0{0.0f};    // world position of the first vertex, w emission red
    glm::vec4 v1{0.0f};    // second vertex, w emission green
    glm::vec4 v2{0.0f};    // third vertex, w emission blue
    glm::vec4 cdf{0.0f};   // x running area total after this triangle, yz UV of the third vertex, w 0
    glm::vec4 uv01{0.0f};  // xy UV of the first vertex, zw UV of the second
};
static_assert(sizeof(PTEmissiveTri) == 80);

/// The frame's emissive triangles across all instances, in gather order.
struct EmissiveTriangleList {
    static constexpr std::uint32_t kCapacity = 256;
    std::array<PTEmissiveTri, kCapacity> triangles{};
    std::uint32_t count = 0;
    float totalArea = 0.0f;  // world units squared

    /// Empties the list (the start of every gather).
    void Clear() {
        count = 0;
        totalArea = 0.0f;
    }
};

/// Appends the mesh's triangles, moved by the local matrix, while the list has
/// room: nothing when the emission's r + g + b is at most 0.0001 or fewer than
/// three indices exist. A triangle with an index past the positions is left
/// out; a missing UV reads (0, 0).
void AppendEmissiveTriangles(EmissiveTriangleList& list, const glm::mat4& local, const glm::vec3& emission,
                             std::span<const glm::vec3> positions, std::span<const std::uint32_t> indices,
                             std::span<const glm::vec2> uvs);

}  // namespace kavo::rhi
